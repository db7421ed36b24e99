// The headless kit, up once for the whole test program: the action scene
// draws and plays sounds through it.
#include <gtest/gtest.h>

#include "platform/headless.h"
#include "platform/kit.h"

namespace {

class KitEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        kit::HeadlessOptions options;
        kit::selectHeadlessBackend(options);
        ASSERT_EQ(kit::init(), 0);
    }
    void TearDown() override { kit::end(); }
};

const auto* const kitEnvironment = ::testing::AddGlobalTestEnvironment(new KitEnvironment);

}  // namespace
