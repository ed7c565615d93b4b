#include "core/Text.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

#include <QSysInfo>

#include "core/Allocation.h"

namespace quillfen {
namespace {

// One converter per direction and thread: iconv_open costs far more than a short conversion.
class Converter {
public:
    // skipUnit: input bytes dropped at an invalid sequence; replacement: output written instead.
    Converter(const char* to, const char* from, size_t skipUnit, QByteArray replacement)
        : handle_(iconv_open(to, from)), skipUnit_(skipUnit), replacement_(std::move(replacement)) {}
    ~Converter() {
        if (handle_ != kInvalid)
            iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    QByteArray Convert(const char* in, size_t inSize) {
        QByteArray out;
        if (handle_ == kInvalid || inSize == 0)
            return out;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        const auto resize = [&out](qsizetype size) {
            AllocateOrReport(size, [&] { out.resize(size); });
        };
        resize(static_cast<qsizetype>(inSize * 2 + 16));
        char* src = const_cast<char*>(in);
        size_t srcLeft = inSize;
        size_t used = 0;
        while (srcLeft > 0) {
            char* dst = out.data() + used;
            size_t dstLeft = static_cast<size_t>(out.size()) - used;
            const size_t rc = iconv(handle_, &src, &srcLeft, &dst, &dstLeft);
            used = static_cast<size_t>(dst - out.data());
            if (rc != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG || dstLeft < static_cast<size_t>(replacement_.size())) {
                resize(out.size() * 2);
                continue;
            }
            // EILSEQ or EINVAL: an invalid or incomplete sequence starts at src.
            std::copy(replacement_.begin(), replacement_.end(), out.data() + used);
            used += static_cast<size_t>(replacement_.size());
            const size_t skip = std::min(srcLeft, skipUnit_);
            src += skip;
            srcLeft -= skip;
        }
        out.resize(static_cast<qsizetype>(used)); // shrinks in place
        return out;
    }

private:
    static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);
    iconv_t handle_;
    size_t skipUnit_;
    QByteArray replacement_;
};

// QString holds UTF-16 in the machine's byte order.
const char* const kNativeUtf16 = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

// U+FFFD in GB18030 and in native UTF-16.
const char kGbReplacement[] = "\x84\x31\xA4\x37";
const QByteArray kUtf16Replacement = QByteArray::fromRawData(reinterpret_cast<const char*>(u"\uFFFD"), 2);

} // namespace

Text TextFromUnicode(QStringView unicode) {
    thread_local Converter toGb("GB18030", kNativeUtf16, 2, QByteArray(kGbReplacement, 4));
    return toGb.Convert(reinterpret_cast<const char*>(unicode.utf16()),
                        static_cast<size_t>(unicode.size()) * 2);
}

QString TextToUnicode(const Text& text) {
    thread_local Converter fromGb(kNativeUtf16, "GB18030", 1, kUtf16Replacement);
    const QByteArray utf16 = fromGb.Convert(text.constData(), static_cast<size_t>(text.size()));
    return AllocateOrReport(utf16.size(), [&] {
        return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
    });
}

} // namespace quillfen
