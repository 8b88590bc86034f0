// Writes the About window's picture (about_picture.h) as a BMP file at the path given. The file is
// written beside its place and then renamed onto it, so a build never leaves half a picture.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "about_picture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.bmp>\n", argc > 0 ? argv[0] : "sorix-about-picture");
    return 2;
  }
  const std::filesystem::path target = argv[1];
  std::filesystem::path partial = target;
  partial += ".partial";
  const std::vector<std::uint8_t> bytes = about_picture::BmpFile();
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", partial.c_str());
      std::filesystem::remove(partial);
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, target, error);
  if (error) {
    std::fprintf(stderr, "cannot write %s: %s\n", target.c_str(), error.message().c_str());
    std::filesystem::remove(partial, error);
    return 1;
  }
  return 0;
}
