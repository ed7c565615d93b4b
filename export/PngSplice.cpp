#include "export/PngSplice.h"

#include <cstring>
#include <isa-l/igzip_lib.h>
#include <new>
#include <vector>
#include <zlib.h>

namespace quillfen {
namespace {

// The rows [first, end) of a Format_RGB32 picture as PNG rows: filter type 0 (none), 8-bit RGB.
void PackRows(const QImage& picture, int first, int end, std::vector<unsigned char>* raw) {
    const int width = picture.width();
    const size_t rowLength = 1 + static_cast<size_t>(width) * 3;
    raw->resize(rowLength * static_cast<size_t>(end - first));
    unsigned char* row = raw->data();
    for (int y = first; y < end; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        *row++ = 0;
        for (int x = 0; x < width; ++x) {
            const QRgb p = in[x];
            row[0] = static_cast<unsigned char>(p >> 16);
            row[1] = static_cast<unsigned char>(p >> 8);
            row[2] = static_cast<unsigned char>(p);
            row += 3;
        }
    }
}

// The kept runs of the background: zlib at level 1 with its hash matches, a tenth smaller than
// the changed rows' coder on them. They are made once, but a worker makes the runs that Prepare
// did not in the time of a request, so no slower level (level 9 made files 6% smaller and a miss
// cost 7 ms). One z_stream is kept and reset, since making one costs more than deflating a few
// rows.
class KeptRunDeflater {
public:
    KeptRunDeflater() {
        ready_ = deflateInit2(&stream_, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~KeptRunDeflater() {
        if (ready_)
            deflateEnd(&stream_);
    }
    KeptRunDeflater(const KeptRunDeflater&) = delete;
    KeptRunDeflater& operator=(const KeptRunDeflater&) = delete;

    // raw as a piece of raw deflate onto out, ending in Z_FULL_FLUSH; false on a zlib error.
    bool Deflate(const std::vector<unsigned char>& raw, ByteString* out) {
        if (!ready_ || deflateReset(&stream_) != Z_OK)
            return false;
        stream_.next_in = const_cast<Bytef*>(raw.data());
        stream_.avail_in = static_cast<uInt>(raw.size());
        const qsizetype start = out->size();
        // Room for the worst case and the flush's empty stored block; grown if ever short.
        const auto room = static_cast<qsizetype>(deflateBound(&stream_, stream_.avail_in)) + 64;
        for (;;) {
            const qsizetype used = out->size();
            out->resize(used + room);
            stream_.next_out = reinterpret_cast<Bytef*>(out->data() + used);
            stream_.avail_out = static_cast<uInt>(room);
            const int result = deflate(&stream_, Z_FULL_FLUSH);
            out->resize(used + room - static_cast<qsizetype>(stream_.avail_out));
            if (result != Z_OK && result != Z_BUF_ERROR)
                return false;
            if (stream_.avail_in == 0 && stream_.avail_out != 0)
                break;
        }
        return out->size() > start;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

// The rows a picture's texts changed, coded per picture: ISA-L's igzip at level 1, which on a
// strip's changed rows is 2.7 times as fast as zlib's level 1 at 1x and 8 times at 3x, for a
// tenth more bytes on those rows (2-4% on the file). Its full flush ends each piece byte-aligned
// on an empty stored block with no reference past its start, as the splice needs.
class ChangedRowDeflater {
public:
    ChangedRowDeflater() : levelBuffer_(ISAL_DEF_LVL1_DEFAULT) {}

    // raw as a piece of raw deflate onto out, ending in a full flush; false on an igzip error.
    bool Deflate(const std::vector<unsigned char>& raw, ByteString* out) {
        isal_deflate_init(&stream_);
        stream_.level = 1;
        stream_.level_buf = levelBuffer_.data();
        stream_.level_buf_size = static_cast<uint32_t>(levelBuffer_.size());
        stream_.end_of_stream = 0;
        stream_.flush = FULL_FLUSH;
        stream_.next_in = const_cast<uint8_t*>(raw.data());
        stream_.avail_in = static_cast<uint32_t>(raw.size());
        const qsizetype start = out->size();
        // Stored blocks at worst, and the flush; grown if ever short.
        qsizetype room = static_cast<qsizetype>(raw.size() + raw.size() / 16) + 1024;
        // Each call either finishes or fills the room it was given, so a few calls always do.
        for (int call = 0; call < 64; ++call) {
            const qsizetype used = out->size();
            out->resize(used + room);
            stream_.next_out = reinterpret_cast<uint8_t*>(out->data() + used);
            stream_.avail_out = static_cast<uint32_t>(room);
            const int result = isal_deflate(&stream_);
            out->resize(used + room - static_cast<qsizetype>(stream_.avail_out));
            if (result != COMP_OK)
                return false;
            if (stream_.avail_in == 0 && stream_.avail_out != 0 &&
                stream_.internal_state.state == ZSTATE_NEW_HDR)
                return out->size() > start;
            room *= 2;
        }
        return false;
    }

private:
    isal_zstream stream_{};
    std::vector<uint8_t> levelBuffer_;
};

// The picture's rows [first, end) deflated onto out with the deflater; adler carried on.
template <typename Deflater>
bool DeflatePictureRows(Deflater& deflater, const QImage& picture, int first, int end,
                        std::vector<unsigned char>* raw, ByteString* out, uLong* adler) {
    PackRows(picture, first, end, raw);
    *adler = isal_adler32(static_cast<uint32_t>(*adler), raw->data(), raw->size());
    return deflater.Deflate(*raw, out);
}

} // namespace

// The background's two deflaters and the rows they are given.
class RowDeflater {
public:
    // Made on the first kept run: a picture encoded without a background needs none.
    std::unique_ptr<KeptRunDeflater> kept;
    ChangedRowDeflater changed;
    std::vector<unsigned char> raw; // the rows being deflated, reused
};

PngBackground::PngBackground(const QImage& blank)
    : blank_(blank.format() == QImage::Format_RGB32 ? blank
                                                    : blank.convertToFormat(QImage::Format_RGB32)),
      deflater_(std::make_unique<RowDeflater>()) {}

PngBackground::~PngBackground() = default;

bool PngBackground::DeflateRows(const QImage& picture, int first, int end, ByteString* out,
                                uLong* adler) {
    return DeflatePictureRows(deflater_->changed, picture, first, end, &deflater_->raw, out, adler);
}

const PngBackground::Piece* PngBackground::KeptRun(int first, int end) {
    const auto found = kept_.find({first, end});
    if (found != kept_.end())
        return &found->second;
    Piece piece;
    uLong adler = 1;
    if (!deflater_->kept)
        deflater_->kept = std::make_unique<KeptRunDeflater>();
    if (!DeflatePictureRows(*deflater_->kept, blank_, first, end, &deflater_->raw, &piece.deflated,
                            &adler))
        return nullptr;
    piece.adler = static_cast<uint32_t>(adler);
    piece.crc =
        static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(piece.deflated.constData()),
                                      static_cast<size_t>(piece.deflated.size())));
    piece.rawLength =
        (1 + static_cast<size_t>(blank_.width()) * 3) * static_cast<size_t>(end - first);
    // The runs strips leave are few (they follow the two lines of text), a few hundred KiB at 1x;
    // pictures of odd texts that make many more are spliced as well, but their runs are not kept
    // past this bound, so a worker's memory stays bounded whatever it is asked.
    constexpr qsizetype kMostKeptBytes = 4 << 20;
    if (keptBytes_ + piece.deflated.size() > kMostKeptBytes) {
        overflow_ = std::move(piece);
        return &overflow_;
    }
    keptBytes_ += piece.deflated.size();
    return &kept_.emplace(std::pair{first, end}, std::move(piece)).first->second;
}

namespace {

void PutBigEndian(ByteString* out, uint32_t value) {
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    out->append(bytes, 4);
}

// A chunk of its own, with its CRC.
void PutChunk(ByteString* out, const char type[4], const ByteString& data) {
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    const qsizetype start = out->size();
    out->append(type, 4);
    out->append(data);
    PutBigEndian(out, static_cast<uint32_t>(
                          crc32_z(0, reinterpret_cast<const Bytef*>(out->constData() + start),
                                  static_cast<size_t>(out->size() - start))));
}

bool SameRow(const QImage& a, const QImage& b, int y) {
    return std::memcmp(a.constScanLine(y), b.constScanLine(y),
                       static_cast<size_t>(a.width()) * 4) == 0;
}

bool Splice(const QImage& picture, PngBackground* background, ByteString* png) {
    const int width = picture.width();
    const int height = picture.height();
    static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    png->append(kSignature, 8);
    ByteString header(13, '\0');
    auto* h = reinterpret_cast<unsigned char*>(header.data());
    for (int i = 0; i < 4; ++i) {
        h[i] = static_cast<unsigned char>(static_cast<uint32_t>(width) >> (24 - 8 * i));
        h[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(height) >> (24 - 8 * i));
    }
    h[8] = 8; // bits per sample
    h[9] = 2; // RGB; compression, filter method and interlace stay 0
    PutChunk(png, "IHDR", header);

    // The IDAT's length is filled in once the stream is complete.
    const qsizetype lengthAt = png->size();
    PutBigEndian(png, 0);
    const qsizetype idatAt = png->size();
    png->append("IDAT\x78\x01", 6); // zlib header: deflate, 32 KiB window, fastest
    uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(png->constData() + idatAt), 6);
    uLong adler = 1;

    const bool spliced = background && background->Blank().size() == picture.size();
    std::unique_ptr<RowDeflater> own;
    if (!spliced)
        own = std::make_unique<RowDeflater>();
    for (int first = 0; first < height;) {
        const bool kept = spliced && SameRow(picture, background->Blank(), first);
        int end = first + 1;
        if (spliced)
            while (end < height && SameRow(picture, background->Blank(), end) == kept)
                ++end;
        else
            end = height;
        if (kept) {
            const PngBackground::Piece* piece = background->KeptRun(first, end);
            if (!piece)
                return false;
            png->append(piece->deflated);
            crc = crc32_combine(crc, piece->crc, static_cast<z_off_t>(piece->deflated.size()));
            adler = adler32_combine(adler, piece->adler, static_cast<z_off_t>(piece->rawLength));
        } else {
            const qsizetype at = png->size();
            const bool deflated =
                spliced
                    ? background->DeflateRows(picture, first, end, png, &adler)
                    : DeflatePictureRows(own->changed, picture, first, end, &own->raw, png, &adler);
            if (!deflated)
                return false;
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(png->constData() + at),
                          static_cast<size_t>(png->size() - at));
        }
        first = end;
    }
    // The empty final block (fixed codes: BFINAL, type 01, end of block), then the Adler-32.
    const qsizetype tailAt = png->size();
    png->append("\x03\x00", 2);
    PutBigEndian(png, static_cast<uint32_t>(adler));
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(png->constData() + tailAt), 6);
    const auto idatLength = static_cast<uint32_t>(png->size() - idatAt - 4);
    for (int i = 0; i < 4; ++i)
        (*png)[lengthAt + i] = static_cast<char>(idatLength >> (24 - 8 * i));
    PutBigEndian(png, static_cast<uint32_t>(crc));
    PutChunk(png, "IEND", {});
    return true;
}

} // namespace

ByteString EncodePng(const QImage& picture, PngBackground* background) {
    if (picture.isNull())
        return {};
    try {
        const QImage rgb32 = picture.format() == QImage::Format_RGB32
                                 ? picture
                                 : picture.convertToFormat(QImage::Format_RGB32);
        ByteString png;
        // Most strips' files are under a third of the raw pixels.
        png.reserve(static_cast<qsizetype>(rgb32.width()) * rgb32.height() + 1024);
        if (!Splice(rgb32, background, &png))
            return {};
        return png;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace quillfen
