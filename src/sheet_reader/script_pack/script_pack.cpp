// Build-time packer of the reader's scripts: compresses one file into one
// Brotli stream (the same quality the front end's assets are stored with).
//
//   pellorin_script_pack <input> <output>

#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pellorin_script_pack INPUT OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "script_pack: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();

  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string stored(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(stored.data()))) {
    std::cerr << "script_pack: compressing " << argv[1] << " failed\n";
    return 1;
  }
  stored.resize(size);

  // Written beside the target and renamed, so a failed run leaves no half file.
  const std::string part = std::string(argv[2]) + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(stored.data(), static_cast<std::streamsize>(stored.size()));
    if (!out) {
      std::cerr << "script_pack: cannot write " << part << "\n";
      return 1;
    }
  }
  if (std::rename(part.c_str(), argv[2]) != 0) {
    std::cerr << "script_pack: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
