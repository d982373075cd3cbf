// A test fixture that starts the fake service of its suite (FakeService, whose script the test
// target names) and makes the shared client trust it.
//
// Threading: as a GoogleTest fixture.
#pragma once

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/http/tests/fake_service.h"

namespace platform::http {

class TrustedFakeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(fake_.Start(), "");
    unsetenv("SSL_CERT_DIR");
    setenv("SSL_CERT_FILE", fake_.ca_file().c_str(), 1);
  }

  FakeService fake_;
};

}  // namespace platform::http
