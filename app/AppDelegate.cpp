/*
 * Ties application start to watching opened files and quit to the clean-up, and prepares Help menu
 * texts.
 */
#include "app/AppDelegate.h"

#include <cstdlib>

namespace stowra {

void AppDelegate::applicationDidFinishLaunching() { data_.initFileStream(); }

void AppDelegate::applicationWillTerminate() { data_.clearCache(); }

std::string AppDelegate::helpPageAddress()
{
    const char* configured = std::getenv("STOWRA_HELP_URL");
    return configured && *configured ? configured : kDefaultHelpPage;
}

std::string AppDelegate::menuTitle(const std::string& title, const std::string& applicationName)
{
    // The search resumes behind each match in title, so a name that itself contains the word isn't
    // replaced again: "About Stowra" with "Stowra Pro" gives "About Stowra Pro".
    static const std::string word = "Stowra";
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = title.find(word, at)) != std::string::npos; at = found + word.size())
        out.append(title, at, found - at).append(applicationName);
    return out.append(title, at);
}

} // namespace stowra
