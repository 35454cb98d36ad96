// preview_encoder: the animated preview of a run, preview.webp, from its frames.
//
//   preview_encoder --fps N --width W --height H --list FRAMES.txt --out OUT.webp --status STATUS
//   preview_encoder --describe FILE.webp
//
// The first form reads the PNG frames named in FRAMES.txt (one path a line, in
// order), fits each to W x H and encodes them with libwebp's animation encoder at N
// frames a second (lossy, quality 80), written through OUT.webp.partial. The player
// starts it under wine, which gives no handle on a Unix program's end: the outcome
// goes into STATUS, written under another name and renamed, so that the file is
// whole once it is there: "ok", "error: why", or "unwritable:
// the system's reason" when OUT.webp could not be written. The second form prints what an
// animated WebP holds (canvas, frames, their times and how many differ from the one
// before), for tests and for a user checking a preview.
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
#pragma GCC diagnostic pop

namespace {

const char kUsage[] =
    "usage: preview_encoder --fps N --width W --height H --list FRAMES.txt --out OUT.webp --status STATUS\n"
    "       preview_encoder --describe FILE.webp\n";

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  *bytes = text.str();
  return !in.bad();
}

bool WriteWhole(const std::string& path, const void* data, std::size_t size) {
  std::string partial = path + ".partial";
  FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(data, 1, size, file) == size;
  ok = std::fclose(file) == 0 && ok;
  if (ok && std::rename(partial.c_str(), path.c_str()) == 0) return true;
  std::remove(partial.c_str());
  return false;
}

int Describe(const std::string& path) {
  std::string bytes;
  if (!ReadFile(path, &bytes)) {
    std::fprintf(stderr, "preview_encoder: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return 3;
  }
  WebPData data = {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder, &info)) {
    std::fprintf(stderr, "preview_encoder: %s is not an animated WebP that libwebp decodes\n", path.c_str());
    if (decoder) WebPAnimDecoderDelete(decoder);
    return 1;
  }
  std::size_t size = static_cast<std::size_t>(info.canvas_width) * info.canvas_height * 4;
  std::vector<std::uint8_t> previous;
  int frames = 0, differing = 0, timestamp = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    std::uint8_t* canvas = nullptr;
    if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) {
      std::fprintf(stderr, "preview_encoder: %s: frame %d does not decode\n", path.c_str(), frames);
      WebPAnimDecoderDelete(decoder);
      return 1;
    }
    if (!previous.empty() && std::memcmp(previous.data(), canvas, size) != 0) ++differing;
    previous.assign(canvas, canvas + size);
    ++frames;
  }
  WebPAnimDecoderDelete(decoder);
  std::printf("canvas %u x %u\nframes %d\nduration_ms %d\nloops %u\ndiffering_from_previous %d\n", info.canvas_width,
              info.canvas_height, frames, timestamp, info.loop_count, differing);
  return 0;
}

struct Encode {
  int fps = 0, width = 0, height = 0;
  std::string list, out, status;
};

// Says the outcome where the player waits for it; returns the exit code.
int Report(const Encode& job, int code, const std::string& message) {
  // 4: the output could not be written; the player says so as for any file of its run.
  std::string text = code == 0 ? "ok\n" : (code == 4 ? "unwritable: " : "error: ") + message + "\n";
  if (code != 0) std::fprintf(stderr, "preview_encoder: %s\n", message.c_str());
  if (!job.status.empty()) WriteWhole(job.status, text.data(), text.size());
  return code;
}

int Run(const Encode& job) {
  std::string listed;
  if (!ReadFile(job.list, &listed)) return Report(job, 3, "cannot read the list of frames " + job.list);
  std::vector<std::string> paths;
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) paths.push_back(line);
  if (paths.empty()) return Report(job, 1, "no frames to encode in " + job.list);

  WebPAnimEncoderOptions options;
  WebPConfig config;
  if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config))
    return Report(job, 1, "this libwebp does not match the headers it was built with");
  options.anim_params.loop_count = 0;  // forever
  options.anim_params.bgcolor = 0xFF000000u;
  options.allow_mixed = 0;
  config.quality = 80;
  config.method = 4;
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(job.width, job.height, &options);
  if (!encoder)
    return Report(
        job, 1,
        "libwebp could not start an animation of " + std::to_string(job.width) + " x " + std::to_string(job.height));
  WebPPicture picture;
  WebPPictureInit(&picture);
  picture.width = job.width;
  picture.height = job.height;
  picture.use_argb = 1;
  std::vector<std::uint8_t> fitted(static_cast<std::size_t>(job.width) * job.height * 4);
  auto fail = [&](const std::string& why) {
    WebPPictureFree(&picture);
    WebPAnimEncoderDelete(encoder);
    return Report(job, 1, why);
  };
  for (std::size_t i = 0; i < paths.size(); ++i) {
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(paths[i].c_str(), &w, &h, &channels, 4);
    if (!pixels) return fail("frame " + std::to_string(i) + ", " + paths[i] + ", is not a PNG that decodes");
    const std::uint8_t* rgba = pixels;
    if (w != job.width || h != job.height) {  // a frame of another generation's size
      stbir_resize_uint8_srgb(pixels, w, h, w * 4, fitted.data(), job.width, job.height, job.width * 4, 4,
                              STBIR_ALPHA_CHANNEL_NONE, 0);
      rgba = fitted.data();
    }
    bool imported = WebPPictureImportRGBX(&picture, rgba, job.width * 4) != 0;
    stbi_image_free(pixels);
    if (!imported) return fail("libwebp could not take frame " + std::to_string(i) + " (out of memory?)");
    int timestamp = static_cast<int>(std::lround(static_cast<double>(i) * 1000.0 / job.fps));
    if (!WebPAnimEncoderAdd(encoder, &picture, timestamp, &config))
      return fail("libwebp could not encode frame " + std::to_string(i) + ": " + WebPAnimEncoderGetError(encoder));
  }
  int end = static_cast<int>(std::lround(static_cast<double>(paths.size()) * 1000.0 / job.fps));
  WebPData webp;
  WebPDataInit(&webp);
  if (!WebPAnimEncoderAdd(encoder, nullptr, end, nullptr) || !WebPAnimEncoderAssemble(encoder, &webp)) {
    WebPDataClear(&webp);
    return fail(std::string("libwebp could not assemble the animation: ") + WebPAnimEncoderGetError(encoder));
  }
  bool written = WriteWhole(job.out, webp.bytes, webp.size);
  int error = errno;
  WebPDataClear(&webp);
  WebPPictureFree(&picture);
  WebPAnimEncoderDelete(encoder);
  if (!written) return Report(job, 4, std::strerror(error));
  return Report(job, 0, "");
}

bool Number(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--describe") == 0) return Describe(argv[2]);
  Encode job;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    const char* value = argv[i + 1];
    bool ok = true;
    if (option == "--fps")
      ok = Number(value, 1, 1000, &job.fps);
    else if (option == "--width")
      ok = Number(value, 1, WEBP_MAX_DIMENSION, &job.width);
    else if (option == "--height")
      ok = Number(value, 1, WEBP_MAX_DIMENSION, &job.height);
    else if (option == "--list")
      job.list = value;
    else if (option == "--out")
      job.out = value;
    else if (option == "--status")
      job.status = value;
    else
      ok = false;
    if (!ok) {
      std::fprintf(stderr, "preview_encoder: %s %s: not an option or value it takes\n%s", option.c_str(), value,
                   kUsage);
      return 2;
    }
  }
  if (argc % 2 == 0 || job.fps == 0 || job.width == 0 || job.height == 0 || job.list.empty() || job.out.empty()) {
    std::fputs(kUsage, stderr);
    return Report(job, 2, "the encoder was started without all of its options");
  }
  return Run(job);
}
