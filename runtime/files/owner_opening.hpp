#pragma once
// Which of a declaration's two forms of the owner secret opens a set: its
// text (FileDecl::owner) first; then, for a set made when the secret was
// taken as the bytes typed (FileDecl::owner_as_given), those bytes.

#include <optional>
#include <string>

#include "runtime/files/declarations.hpp"
#include "runtime/files/owner_key.hpp"

namespace files {

// The key of the form of decl's secret whose check over `salt` and `cost` is
// `check`; none when neither gives it. The second derivation is made only
// when the first does not open the set and the bytes differ from the text.
// REQUIRES and throws as derive_owner_key.
std::optional<OwnerKey> opening_owner_key(const FileDecl& decl, const Salt& salt,
                                          const KeyCost& cost, const OwnerCheck& check,
                                          const std::string& file);

}  // namespace files
