// Writes the SHOWAVI animation: an uncompressed AVI of 31 frames, 145 x 5
// pixels at 16 bits per pixel (RGB555), 83,333 microseconds a frame, with an
// idx1 index. The picture is a green bar with a soft edge that sweeps across a
// dark blue strip.
//
// Usage: make_showavi OUTPUT.avi
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 145;
constexpr uint32_t kHeight = 5;
constexpr uint32_t kFrames = 31;
constexpr uint32_t kMicrosecondsPerFrame = 83333;
constexpr uint32_t kBitsPerPixel = 16;
// Rows of a DIB are padded to whole 32-bit words.
constexpr uint32_t kStride = (kWidth * kBitsPerPixel + 31) / 32 * 4;
constexpr uint32_t kFrameBytes = kStride * kHeight;

class Writer {
 public:
  void U16(uint32_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void FourCC(const char* code) { bytes_.insert(bytes_.end(), code, code + 4); }
  // Starts a chunk (or a RIFF/LIST with its form type) and returns where its
  // size goes, for End to fill in.
  size_t Begin(const char* id, const char* form = nullptr) {
    FourCC(id);
    size_t sizeAt = bytes_.size();
    U32(0);
    if (form != nullptr) FourCC(form);
    return sizeAt;
  }
  void End(size_t sizeAt) {
    uint32_t size = static_cast<uint32_t>(bytes_.size() - sizeAt - 4);
    for (int i = 0; i < 4; ++i) bytes_[sizeAt + i] = static_cast<uint8_t>(size >> (8 * i));
    if (size % 2 != 0) bytes_.push_back(0);
  }
  size_t Size() const { return bytes_.size(); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

uint16_t Rgb555(uint32_t r, uint32_t g, uint32_t b) {
  return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

void WriteFrame(Writer& out, uint32_t frame) {
  // The bar's centre goes from just off the left edge to just off the right.
  const int barHalf = 12;
  const int centre = -barHalf + static_cast<int>(frame * (kWidth + 2 * barHalf) / (kFrames - 1));
  for (uint32_t row = 0; row < kHeight; ++row) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      int distance = static_cast<int>(x) - centre;
      if (distance < 0) distance = -distance;
      uint32_t glow =
          distance < barHalf ? 255u * static_cast<uint32_t>(barHalf - distance) / barHalf : 0u;
      out.U16(Rgb555(glow / 4, 40 + glow * 215 / 255, 80 + glow * 60 / 255));
    }
    for (uint32_t pad = kWidth * 2; pad < kStride; pad += 2) out.U16(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_showavi OUTPUT.avi\n");
    return 2;
  }
  Writer out;
  size_t riff = out.Begin("RIFF", "AVI ");
  size_t hdrl = out.Begin("LIST", "hdrl");
  size_t avih = out.Begin("avih");
  out.U32(kMicrosecondsPerFrame);
  out.U32(kFrameBytes * 1000000 / kMicrosecondsPerFrame);  // max bytes per second
  out.U32(0);                                              // padding granularity
  out.U32(0x10);                                           // AVIF_HASINDEX
  out.U32(kFrames);
  out.U32(0);  // initial frames
  out.U32(1);  // streams
  out.U32(kFrameBytes);
  out.U32(kWidth);
  out.U32(kHeight);
  for (int i = 0; i < 4; ++i) out.U32(0);
  out.End(avih);
  size_t strl = out.Begin("LIST", "strl");
  size_t strh = out.Begin("strh");
  out.FourCC("vids");
  out.FourCC("DIB ");
  out.U32(0);                      // flags
  out.U16(0);                      // priority
  out.U16(0);                      // language
  out.U32(0);                      // initial frames
  out.U32(kMicrosecondsPerFrame);  // scale: rate / scale is frames per second
  out.U32(1000000);                // rate
  out.U32(0);                      // start
  out.U32(kFrames);                // length in frames
  out.U32(kFrameBytes);            // suggested buffer size
  out.U32(0xFFFFFFFF);             // quality: default
  out.U32(kFrameBytes);            // sample size
  out.U16(0);
  out.U16(0);
  out.U16(kWidth);
  out.U16(kHeight);
  out.End(strh);
  size_t strf = out.Begin("strf");
  out.U32(40);  // BITMAPINFOHEADER
  out.U32(kWidth);
  out.U32(kHeight);
  out.U16(1);
  out.U16(kBitsPerPixel);
  out.U32(0);  // BI_RGB
  out.U32(kFrameBytes);
  for (int i = 0; i < 4; ++i) out.U32(0);
  out.End(strf);
  out.End(strl);
  out.End(hdrl);

  size_t movi = out.Begin("LIST", "movi");
  const size_t moviStart = movi + 4;  // index offsets count from the "movi" code
  std::vector<uint32_t> offsets;
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    offsets.push_back(static_cast<uint32_t>(out.Size() - moviStart));
    size_t chunk = out.Begin("00db");
    WriteFrame(out, frame);
    out.End(chunk);
  }
  out.End(movi);

  size_t idx1 = out.Begin("idx1");
  for (uint32_t offset : offsets) {
    out.FourCC("00db");
    out.U32(0x10);  // AVIIF_KEYFRAME
    out.U32(offset);
    out.U32(kFrameBytes);
  }
  out.End(idx1);
  out.End(riff);

  FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = std::fwrite(out.Bytes().data(), 1, out.Size(), file) == out.Size();
  ok = std::fclose(file) == 0 && ok;
  return ok ? 0 : 1;
}
