#include "core/Text.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

#include <QSysInfo>

#include "core/RoutineError.h"

namespace quillfen {
namespace {

// One converter per direction and thread: iconv_open costs far more than a short conversion.
class Converter {
public:
    // skipUnit: input bytes dropped at an invalid sequence; replacement: output written instead.
    Converter(const char* to, const char* from, size_t skipUnit, QByteArray replacement)
        : handle_(iconv_open(to, from)), skipUnit_(skipUnit), replacement_(std::move(replacement)) {
    }
    ~Converter() {
        if (handle_ != kInvalid)
            iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Stops once outLimit bytes are out (a character may run past it), always between two
    // characters; *consumed: the input bytes that took.
    QByteArray Convert(const char* in, size_t inSize, size_t outLimit = SIZE_MAX,
                       size_t* consumed = nullptr) {
        QByteArray out;
        if (consumed)
            *consumed = inSize;
        if (handle_ == kInvalid || inSize == 0)
            return out;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        const auto resize = [&out](qsizetype size) {
            AllocateOrThrow(size, [&] { out.resize(size); });
        };
        const size_t whole = inSize * 2 + 16;
        resize(static_cast<qsizetype>(outLimit < whole ? outLimit + 32 : whole));
        char* src = const_cast<char*>(in);
        size_t srcLeft = inSize;
        size_t used = 0;
        while (srcLeft > 0 && used < outLimit) {
            char* dst = out.data() + used;
            // Room for a few characters past the limit at least, so that every call moves on.
            size_t dstLeft = std::min(static_cast<size_t>(out.size()) - used,
                                      outLimit == SIZE_MAX ? SIZE_MAX : outLimit - used + 16);
            const size_t rc = iconv(handle_, &src, &srcLeft, &dst, &dstLeft);
            used = static_cast<size_t>(dst - out.data());
            if (rc != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG || dstLeft < static_cast<size_t>(replacement_.size())) {
                if (static_cast<size_t>(out.size()) - used < 32)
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
        if (consumed)
            *consumed = inSize - srcLeft;
        return out;
    }

private:
    static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);
    iconv_t handle_;
    size_t skipUnit_;
    QByteArray replacement_;
};

// QString holds UTF-16 in the machine's byte order.
const char* const kNativeUtf16 =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

// U+FFFD in GB18030 and in native UTF-16.
const char kGbReplacement[] = "\x84\x31\xA4\x37";
const QByteArray kUtf16Replacement =
    QByteArray::fromRawData(reinterpret_cast<const char*>(u"\uFFFD"), 2);

} // namespace

Text TextFromUnicode(QStringView unicode) {
    thread_local Converter toGb("GB18030", kNativeUtf16, 2, QByteArray(kGbReplacement, 4));
    return toGb.Convert(reinterpret_cast<const char*>(unicode.utf16()),
                        static_cast<size_t>(unicode.size()) * 2);
}

namespace {

// One converter per thread: iconv_open costs far more than a short conversion.
Converter& FromGb() {
    thread_local Converter fromGb(kNativeUtf16, "GB18030", 1, kUtf16Replacement);
    return fromGb;
}

QString Utf16ToString(const QByteArray& utf16) {
    return AllocateOrThrow(utf16.size(), [&] {
        return QString(reinterpret_cast<const QChar*>(utf16.constData()), utf16.size() / 2);
    });
}

} // namespace

QString TextToUnicode(const Text& text) {
    return Utf16ToString(FromGb().Convert(text.constData(), static_cast<size_t>(text.size())));
}

QString TextToUnicodePrefix(const Text& text, qsizetype units, qsizetype* consumed) {
    size_t used = 0;
    const QByteArray utf16 =
        FromGb().Convert(text.constData(), static_cast<size_t>(text.size()),
                         static_cast<size_t>(std::max<qsizetype>(units, 1)) * 2, &used);
    *consumed = static_cast<qsizetype>(used);
    return Utf16ToString(utf16);
}

} // namespace quillfen
