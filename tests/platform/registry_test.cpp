#include "platform/registry.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace zembra {
namespace {

using test::TempDir;

class RegistryTest : public ::testing::Test {
protected:
    std::string storePath() const { return (dir_ / "sub" / "registry.sqlite").string(); }

    TempDir dir_;
};

TEST_F(RegistryTest, ValuesKeepTypeAndNamesIgnoreCase) {
    RegistryStore store(storePath());
    Registry registry(store);
    EXPECT_FALSE(registry.openKey("\\Software\\Vintrel", false));
    ASSERT_TRUE(registry.openKey("\\Software\\Vintrel\\zembra\\Settings", true));
    registry.writeString("cleanNFO", "clean\\tolvane98.nfo");
    registry.writeInteger("LastArchiver", 2);

    Registry reader(store);
    ASSERT_TRUE(reader.openKey("\\SOFTWARE\\vintrel\\ZEMBRA\\settings\\", false));
    EXPECT_EQ(reader.readString("CLEANnfo"), "clean\\tolvane98.nfo");
    EXPECT_EQ(reader.readInteger("lastarchiver"), 2);
    EXPECT_EQ(reader.dataType("LastArchiver"), RegistryDataType::Integer);
    EXPECT_THROW(reader.readString("LastArchiver"), RegistryError);
    EXPECT_EQ(reader.readString("missing"), "");
}

}  // namespace
}  // namespace zembra
