#pragma once
// Test helpers: a scratch folder, and minisign keys and signatures made by
// Debian's minisign tool, so that the checks are made against the real format.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sodium.h>

namespace pellorin::updater::testing {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// A folder removed with everything in it when the test ends.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pellorin-updater-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A minisign key pair without a password.
class SigningKey {
 public:
  SigningKey(const ScratchDir& dir, const std::string& name)
      : public_file_(dir / (name + ".pub")), secret_file_(dir / (name + ".key")) {
    run("minisign -G -W -f -p '" + public_file_.string() + "' -s '" + secret_file_.string() + "' >/dev/null");
  }

  // The setting's form: base64 of the two-line public key file.
  std::string public_key_setting() const { return base64(read_file(public_file_)); }

  // The text of the signature file of `file`, pre-hashed or in the legacy form.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "pellorin test package") const {
    const std::filesystem::path sig = file.string() + ".minisig";
    run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" + secret_file_.string() + "' -m '" +
        file.string() + "' -x '" + sig.string() + "' -t '" + trusted_comment + "' >/dev/null");
    return read_file(sig);
  }

 private:
  static void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
  std::filesystem::path public_file_;
  std::filesystem::path secret_file_;
};

}  // namespace pellorin::updater::testing
