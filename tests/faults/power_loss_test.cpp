// What an operation reported done must survive a power failure after it.

#include <gtest/gtest.h>

#include <cstring>

#include "data/lx_cust.hpp"
#include "runtime/files/fault_env.hpp"
#include "runtime/files/files.hpp"
#include "tests/support/scratch_dir.hpp"

namespace faults {
namespace {

void ask_for(const char* name) {
    CST::clear();
    std::memcpy(CST::USRNAM, name, std::strlen(name));
}

// The commit point (the journal left idle) is synced before the operation is
// reported done: a power failure after ADD must not find the journal hot
// again and roll the added member back.
TEST(PowerLoss, AMemberAddedSurvivesAPowerFailureAfterTheAdd) {
    test_support::ScratchDir dir("power-loss", test_support::ScratchDir::Enter::kYes);
    files::FaultEnv env;
    files::set_env(&env);
    files::CREATE(LX_CUST);  // synced whole: the set is there before the add
    files::CLOSE(LX_CUST);
    files::SHARE(LX_CUST);
    ask_for("NINA");
    files::ADD(LX_CUST);
    ASSERT_EQ(files::ERROR_CODE(), 0);
    files::CLOSE(LX_CUST);
    env.lose_unsynced();  // the power fails
    files::set_env(nullptr);

    files::SHARE(LX_CUST);
    ask_for("NINA");
    files::GET(LX_CUST, CST::NAME);
    EXPECT_EQ(files::ERROR_CODE(), 0) << "the member added is gone";
    files::CLOSE(LX_CUST);
}

}  // namespace
}  // namespace faults
