#pragma once
// The two loan lists' tables on the browse engine: LX_DATA by DAT:GTK or
// DAT:TFK, the range of the current user's loans, five rows of the thing,
// the friend and the due date, GIVE_UP or TAKE_UP as the form. GIVE_TO() and
// TAKE_FROM() run them; tests and benchmarks run them with a form of their
// own.

#include "browse/engine.hpp"

namespace browse {

const ListDef& lent_list();
const ListDef& borrowed_list();

}  // namespace browse
