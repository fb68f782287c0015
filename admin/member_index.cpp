/*
 * Reads the member file once into a hash map of record copies; the constructor and find both fold
 * names first, or equal names would miss each other.
 */
#include "admin/member_index.hpp"

#include "runtime/files/codes.hpp"
#include "runtime/text/latin.hpp"

namespace admin {

std::string MemberIndex::folded(std::string_view name_field) {
    std::string key(name_field.substr(0, sizeof CST::Record::USRNAM));
    // Blanks fill a short name, so "PETYA" and the ten-byte field holding it give one key.
    key.resize(sizeof CST::Record::USRNAM, ' ');
    for (char& c : key) c = cp866::latin_upper(c);
    return key;
}

MemberIndex::MemberIndex(Members& members) {
    files::SET(members.name);
    for (files::NEXT(members.file); files::ERROR_CODE() == 0; files::NEXT(members.file))
        by_name_.emplace(folded({members.record.USRNAM, sizeof members.record.USRNAM}),
                         members.record);
    // Any other code means the walk broke off early.
    if (files::ERROR_CODE() != files::kRecordNotAvailable) failed(members.file);
}

const CST::Record* MemberIndex::find(std::string_view name_field) const {
    const auto at = by_name_.find(folded(name_field));
    return at == by_name_.end() ? nullptr : &at->second;
}

}  // namespace admin
