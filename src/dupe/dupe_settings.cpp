#include "dupe/dupe_settings.h"

#include "settings/reg_storage.h"

namespace zembra {

namespace {

// "localhost" with every character code raised by kServerScrambleAmount.
constexpr char kScrambledServer[] = "qthfqmtxy";
constexpr int kServerScrambleAmount = 5;

}  // namespace

std::string builtInDupeServer() {
    std::string server(kScrambledServer);
    for (char& c : server) {
        c = static_cast<char>(c - kServerScrambleAmount);
    }
    return server;
}

DupeAccount dupeAccountFromSettings(TRegStorage& settings) {
    DupeAccount account;
    account.server = settings.readString("dupeServer", builtInDupeServer());
    account.user = settings.readString("dupeUser", "zembra");
    account.password = settings.readString("dupePassword", "");
    return account;
}

}  // namespace zembra
