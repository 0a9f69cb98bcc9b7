// Seeds the demo company: two users, their folders, text files, pictures, a PDF and a shared folder,
// and prints the sign-in values. Runs once at start-up with --demo; seeding again changes nothing.
#pragma once

#include "devserver/ServerContext.h"

#include <string>

namespace stowra::devserver {

class DemoSeeder {
public:
    static constexpr const char* kCompany = "demo";

    // password: the demo users' password (a setting with a default, see --demo-password).
    static bool seed(ServerContext& ctx, const std::string& password, std::string& summary, std::string& error);
};

} // namespace stowra::devserver
