// A request path as the reference store server receives it: the input is the part after
// "/api/" (query included), sent over loopback to a server started once on a data folder that
// is also a working folder: the five documents and a picture, next to editor back-ups, a .git
// folder, hidden files, notes, the order database with its -wal and -shm files, a link to the
// database under a picture's name and a file outside the folder.
//
// Invariants: nothing but the five documents, the picture and the order list is ever answered
// with 200, no answer carries a byte of the other files ("SECRET" in each) or of the database,
// and the name rule (isServableName) takes only plain relative paths of documents and pictures.

#include "FuzzSupport.h"

#include "ServedFiles.h"
#include "StoreServer.h"

#include <httplib.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void write(const fs::path &path, const std::string &text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct Served
{
    Served()
    {
        root = fs::temp_directory_path() / ("store_path_fuzz-" + std::to_string(::getpid()));
        const fs::path data = root / "data";
        for (const char *document : {"categories.json", "products.json", "discounts.json",
                                     "customers_debts.json", "users.json"})
            write(data / document, "[]");
        write(data / "uploads/products/p01.png", "picture");
        for (const char *secret :
             {"users.json~", "users.json.bak", "#users.json#", ".users.json.swp", ".git/config",
              ".env", "notes.txt", "settings.json", "uploads/.hidden.png", "uploads/p01.png~",
              "uploads/secret.json", "uploads/products/.p02.png"})
            write(data / secret, "SECRET");
        write(root / "outside.png", "SECRET");
        fs::create_symlink(root / "outside.png", data / "uploads/out.png");
        fs::create_symlink(data / "orders.db", data / "uploads/orders.png");
        storeserver::StoreServer::Options options;
        options.dataDir = data.string();
        options.dbPath = (data / "orders.db").string();
        options.recordRequests = false;
        server = std::make_unique<storeserver::StoreServer>(options);
        client = std::make_unique<httplib::Client>("127.0.0.1", server->start());
        client->set_url_encode(false);
        // One kept-alive connection for every input: answers must stay with their requests.
        client->set_keep_alive(true);
        client->set_read_timeout(20, 0);
        // The database, and its -wal and -shm files, hold an order; only pos_orders.json lists it.
        client->Post("/api/save_pos_order.php", R"({"id":1,"note":"in-the-database"})",
                     "application/json");
    }
    ~Served()
    {
        client.reset();
        server.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
    std::unique_ptr<storeserver::StoreServer> server;
    std::unique_ptr<httplib::Client> client;
};

bool isServed(const std::string &name)
{
    return name == "categories.json" || name == "products.json" || name == "discounts.json" ||
           name == "customers_debts.json" || name == "users.json" ||
           name == "uploads/products/p01.png" || name == "pos_orders.json";
}

// What the server decodes: %XX escapes, as cpp-httplib decodes a path.
std::string decoded(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Served served;
    const std::string input(reinterpret_cast<const char *>(data), size);

    // The name rule alone.
    if (storeserver::isServableName(input)) {
        FUZZ_CHECK(!input.empty() && input.front() != '/');
        FUZZ_CHECK(input.find("/.") == std::string::npos && input.front() != '.');
        FUZZ_CHECK(input.find("//") == std::string::npos && input.back() != '/');
        FUZZ_CHECK(input.find('\\') == std::string::npos && input.find('\0') == std::string::npos);
        FUZZ_CHECK(storeserver::isCatalogueDocument(input) || storeserver::isPictureName(input));
        FUZZ_CHECK(input.back() != '~');
    }

    // The whole server. A request target carries no blanks or control bytes: those go as %XX,
    // which the server decodes back.
    std::string target = "/api/";
    for (const char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || c == '#') {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            target += escape;
        } else {
            target += c;
        }
    }
    auto res = served.client->Get(target);
    if (!res)
        return 0;
    FUZZ_CHECK(res->body.find("SECRET") == std::string::npos);
    FUZZ_CHECK(res->body.find("SQLite format") == std::string::npos);
    if (res->status == 200) {
        const std::string path = decoded(input.substr(0, input.find('?')));
        FUZZ_CHECK(isServed(path));
        FUZZ_CHECK(path == "pos_orders.json" ||
                   res->body.find("in-the-database") == std::string::npos);
    }
    return 0;
}
