// At sign-in, offers the opened copies that an earlier run left with edits the server does not
// have (an upload that failed, a run that ended first): each is asked about in turn, "upload now"
// sends it with the version stamp it was downloaded with, "discard" (confirmed) deletes it, "keep"
// leaves it for the next sign-in. Copies that this process watches are its own business, and a
// process that shares the application folder with another leaves them all alone: they may be the
// other one's open files.
//
// Thread: the sign-in's background thread; the questions and the upload callbacks run on the
// main queue while it waits.
#pragma once

namespace stowra {

class AppDataManager;
struct OpenedCopy;

class KeptCopyOffer {
public:
    // Returns once every copy has been answered and every chosen upload has ended.
    static void offerAfterSignIn(AppDataManager& data);

private:
    static void upload(AppDataManager& data, const OpenedCopy& copy);
    static void discard(AppDataManager& data, const OpenedCopy& copy);
};

} // namespace stowra
