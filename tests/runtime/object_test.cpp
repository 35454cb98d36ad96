#include <gtest/gtest.h>
#include "runtime_host.h"
