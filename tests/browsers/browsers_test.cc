#include <gtest/gtest.h>
TEST(Browsers, Placeholder) {}
