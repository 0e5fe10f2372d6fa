/*
 * Maps the program's algorithm choice and errors onto the platform's digest functions, which do
 * the reading and hashing.
 */
#include "corvane/utils/hash.hpp"

#include "platform/crypto/digest.hpp"
#include "platform/crypto/hex.hpp"

namespace corvane::utils {

UtilResult<std::string> hash_file(const std::filesystem::path& path, HashAlgorithm algorithm) {
  using platform::crypto::DigestAlgorithm;
  DigestAlgorithm alg = algorithm == HashAlgorithm::Sha1  ? DigestAlgorithm::Sha1
                        : algorithm == HashAlgorithm::Md5 ? DigestAlgorithm::Md5
                                                          : DigestAlgorithm::Sha256;
  auto r = platform::crypto::digest_file_hex(path, alg);
  if (!r) {
    // The system's code is kept as a value beside the text, so a caller can test it; a failure
    // that carries none gives an empty code.
    const std::error_code* code = r.error().find_detail<std::error_code>();
    return fail(UtilError::io(platform::error_string(r.error()), code ? *code : std::error_code()));
  }
  return std::move(*r);
}

void to_hex(std::span<const std::uint8_t> bytes, std::string& out) { platform::crypto::to_hex(bytes, out); }

}  // namespace corvane::utils
