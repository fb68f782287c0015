#pragma once
// The member list's table on the browse engine: LX_CUST by CST:NAME, three
// rows of user name and phone, the locator on the user name, FRI_UP as its
// form. FRIENDS() runs it; tests and benchmarks run it with a form of their
// own.

#include "browse/engine.hpp"

namespace browse {

const ListDef& friends_list();

}  // namespace browse
