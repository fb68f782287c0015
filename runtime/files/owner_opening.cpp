/*
 * Finds which form of the owner secret yields the check stored for a set, and returns that form's
 * key.
 */
#include "runtime/files/owner_opening.hpp"

namespace files {

std::optional<OwnerKey> opening_owner_key(const FileDecl& decl, const Salt& salt,
                                          const KeyCost& cost, const OwnerCheck& check,
                                          const std::string& file) {
    if (OwnerKey key = derive_owner_key(decl.owner, salt, cost, file); key.check == check)
        return key;
    // Identical bytes would only repeat the comparison that has just failed.
    if (decl.owner_as_given.empty() || decl.owner_as_given == decl.owner) return std::nullopt;
    if (OwnerKey key = derive_owner_key(decl.owner_as_given, salt, cost, file); key.check == check)
        return key;
    return std::nullopt;
}

}  // namespace files
