#pragma once

// The member form: adds (ACTION 1), changes (2) or deletes (3) the member in
// CST::RECORD; leaves ACTION 0 when it wrote the record (then the record as
// written is LX_CUST's current record and in the buffer), else unchanged.
void FRI_UP();
