#include "SourceFiles.h"

#include <gtest/gtest.h>
TEST(SourceFiles, Placeholder) {}
