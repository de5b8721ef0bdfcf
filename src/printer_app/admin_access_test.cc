/*
 * Checks the rule of mayAdminister() on plain ids, without a PAPPL system, a password service or
 * real accounts.
 */
#include "printer_app/admin_access.h"

#include <gtest/gtest.h>

#include <vector>

namespace quill::printer_app {
namespace {

TEST(AdminAccess, RootTheServersUserAndMembersOfTheGroupAskedAdminister) {
  constexpr uid_t kServer = 7;  // lp, say
  constexpr gid_t kNone = static_cast<gid_t>(-1);
  const std::vector<gid_t> lpAndUsers = {7, 100};
  struct Case {
    uid_t user;
    std::vector<gid_t> groups;
    gid_t asked;
    bool may;
  };
  // User 1000 belongs to groups 7 and 100, so asking for 7 admits and 4 refuses; root and the
  // server's user pass even with kNone.
  const Case cases[] = {
      {0, {0}, kNone, true},        {kServer, {7}, kNone, true},
      {1000, {1000}, kNone, false},  // no admin-group: nobody else
      {1000, lpAndUsers, 7, true},  {1000, lpAndUsers, 4, false},
      {1000, {}, 7, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mayAdminister(c.user, c.groups, kServer, c.asked), c.may) << c.user << " " << c.asked;
  }
}

}  // namespace
}  // namespace quill::printer_app
