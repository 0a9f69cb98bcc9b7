/*
 * Fills the demo company through the same stores the server uses. seed() takes the database lock,
 * ensures the company and its users, then adds their folders and files, and last the shared folder
 * with its members and contents. The local Seeder skips paths that already exist, which is what
 * makes a repeated run harmless. samplePdf() builds the one document that needs byte offsets
 * worked out.
 */
#include "devserver/DemoSeeder.h"

#include "devserver/AdminService.h"
#include "devserver/Crypto.h"
#include "devserver/Text.h"
#include "devserver/Thumbnailer.h"

namespace stowra::devserver {

namespace {

// Binds the context and company for the helpers below. It takes no lock itself: seed() holds the
// database lock while using it.
struct Seeder {
    ServerContext& ctx;
    std::int64_t company;

    void folder(const Account& owner, const std::string& area, const std::string& path)
    {
        if (ctx.items.find(company, area, path))
            return;
        Item f = base(owner, area, path);
        // Type 1 marks a folder; the database's storage totals count rows of type 0.
        f.type = 1;
        ctx.items.insert(f);
    }

    void file(const Account& owner, const std::string& area, const std::string& path, const std::string& bytes,
              int editpermission = 0)
    {
        // An existing item keeps its row and its content, even if the bytes given here differ.
        if (ctx.items.find(company, area, path))
            return;
        Item f = base(owner, area, path);
        f.size = static_cast<std::int64_t>(bytes.size());
        f.md5 = Crypto::md5OfText(bytes);
        f.editpermission = editpermission;
        // The row goes in first because the content on disk is named by the item's id; when no id
        // comes back, nothing is written.
        f.id = ctx.items.insert(f);
        if (f.id)
            ctx.content.writeContent(f.id, bytes);
    }

    Item base(const Account& owner, const std::string& area, const std::string& path)
    {
        Item f;
        f.companyId = company;
        f.area = area;
        f.path = path;
        auto slash = path.rfind('/');
        // "Documents/readme.txt" gets the parent "Documents"; a path without a slash gets "", the
        // area root.
        f.parent = slash == std::string::npos ? "" : path.substr(0, slash);
        f.ownerId = owner.userId;
        f.owner = f.author = owner.userName;
        f.ownername = f.authorname = owner.displayName;
        // The clock is read once, so the creation date and the modification time agree.
        f.modified = ctx.settings.now();
        f.creationdate = Text::httpDate(f.modified);
        f.version = ItemStore::nextVersion(0);
        return f;
    }
};

// A one-page PDF with a line of text; offsets in the cross-reference table are computed, not guessed.
std::string samplePdf(const std::string& line)
{
    // The text goes into a PDF string literal as it stands, so the line must hold no unbalanced
    // parentheses or backslashes. It starts 72 points from the left edge and 720 up a page 792
    // points high.
    std::string stream = "BT /F1 24 Tf 72 720 Td (" + line + ") Tj ET";
    // Order matters: an object's number is its position plus one, and references such as "4 0 R"
    // rely on it.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the "N 0 obj" line. The first
        // offset is 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = pdf.size();
    // The table has one entry more than there are objects: entry 0 heads the list of free objects,
    // giving "0 6" for these five.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto off : offsets) {
        char buf[32];
        // The format wants entries of exactly 20 bytes, so the padding and the space before the
        // line break must stay.
        std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
        pdf += buf;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

bool DemoSeeder::seed(ServerContext& ctx, const std::string& password, std::string& summary, std::string& error)
{
    // Hashed before the lock is taken, so the slow derivation keeps no request waiting. Both users
    // share the result.
    PasswordHash hash = Crypto::hashPassword(password, ctx.passwordIterations);
    auto lock = ctx.db.lock();
    std::int64_t company = ctx.accounts.ensureCompany(kCompany, "Demo Company");
    if (!company) {
        error = "cannot create the demo company";
        return false;
    }
    struct DemoUser {
        const char* name;
        const char* display;
    };
    const DemoUser users[] = {{"alice", "Alice Example"}, {"bob", "Bob Example"}};
    Account accounts[2];
    for (int i = 0; i < 2; ++i) {
        auto existing = ctx.accounts.userId(company, users[i].name);
        // A user already there is kept without calling putUser. The quota is 5 GiB (5,368,709,120
        // bytes); the LL suffix keeps the shift from overflowing an int.
        auto id = existing ? existing : ctx.accounts.putUser(company, users[i].name, hash, users[i].display, 5LL << 30);
        if (!id) {
            error = "cannot create the demo users";
            return false;
        }
        AdminService::makeStandardFolders(ctx, company, *id);
        accounts[i] = *ctx.accounts.byUserId(*id);
    }
    const Account& alice = accounts[0];
    const Account& bob = accounts[1];
    Seeder s{ctx, company};
    // file() creates no missing parent, so the folder's row is added separately.
    s.folder(alice, alice.area(), "Documents");
    s.file(alice, alice.area(), "Documents/readme.txt", "Welcome to Stowra.\nThis file lives in Alice's own folder.\n");
    s.file(alice, alice.area(), "Documents/notes.txt", "Meeting notes\n- agenda\n- decisions\n- next steps\n");
    s.file(alice, alice.area(), "Documents/report.pdf", samplePdf("Quarterly report"));
    s.file(alice, alice.area(), "Memo/shopping.txt", "milk\nbread\ncoffee\n");
    for (unsigned i = 0; i < 3; ++i) {
        const char* format = i == 1 ? "JPG" : "PNG";
        // A picture that cannot be made is left out and seeding goes on. The second is
        // picture2.jpg, the others are PNG.
        if (auto pic = Thumbnailer::samplePicture(640, 480, i, format))
            s.file(alice, alice.area(), "Photos/picture" + std::to_string(i + 1) + (i == 1 ? ".jpg" : ".png"), *pic);
    }
    s.file(bob, bob.area(), "todo.txt", "Bob's list\n");

    if (!AdminService::makeShare(ctx, company, "Team", error))
        return false;
    // makeShare() is only tested for success, so the id for the memberships is fetched by name.
    std::int64_t share = ctx.accounts.ensureShare(company, "Team");
    ctx.accounts.setMember(share, alice.userId, true);
    ctx.accounts.setMember(share, bob.userId, false);
    s.folder(alice, "s", "Team/Plans");
    // The last argument is editpermission: 1 here for the plan, 0 for the draft beside it.
    s.file(alice, "s", "Team/Plans/plan.txt", "The plan, editable by the whole team.\n", 1);
    s.file(alice, "s", "Team/Plans/draft.txt", "Alice's draft, read-only for others.\n", 0);
    s.file(bob, "s", "Team/budget.csv", "item,amount\npaper,12\ncoffee,40\n", 0);

    summary = "demo company code: " + std::string(kCompany) +
              "\n"
              "demo users: alice (manager of the shared folder Team), bob\n"
              "demo password: " +
              password + "\n";
    return true;
}

} // namespace stowra::devserver
