/*
 * Builds the account a dupe request connects with from the stored settings, with a built-in server
 * address, unscrambled at each call, as the server's default.
 */
#include "dupe/dupe_settings.h"

#include "settings/defaults.h"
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
    // Only these three fields are filled; the timeouts keep the 10 and 30 seconds of DupeAccount.
    account.server = settings.readString(setting::kDupeServer, builtInDupeServer());
    account.user = settings.read(setting::kDupeUser);
    account.password = settings.read(setting::kDupePassword);
    return account;
}

}  // namespace zembra
