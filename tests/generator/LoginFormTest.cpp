#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include <winsim/builder.h>

#include "LoginUsers.h"
#include "passwordForm.h"
#include "../support/case_name.h"

namespace {

const std::string UsersKey = std::string("HKLM\\") + LoginUsersKey;

std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// A list entry as an administrator writes it; few iterations keep the tests quick.
std::string UserEntry(const std::string& name, const std::string& password, const std::string& salt)
{
    const std::vector<uint8_t> saltBytes(salt.begin(), salt.end());
    return name + ":1000:" + Hex(saltBytes) + ":" + Hex(HashLoginPassword(password, saltBytes, 1000));
}

std::vector<std::string> ComboTexts(const QComboBox& combo)
{
    std::vector<std::string> texts;
    for (int i = 0; i < combo.count(); ++i) {
        texts.push_back(combo.itemText(i).toStdString());
    }
    return texts;
}

class LoginFormTest : public ::testing::Test {
protected:
    void SetUp() override { machine = winsim::MachineBuilder("xp32").make_current(); }

    void ConfigureUsers(const std::vector<std::string>& entries)
    {
        machine->registry().create(UsersKey);
        machine->registry().set_value(UsersKey, LoginUsersValue, REG_MULTI_SZ, winsim::reg_multi_sz_bytes(entries));
    }

    // Opens the login for the preferred user, types into the boxes and presses OK.
    std::unique_ptr<TpasswordForm> LogIn(const char* preferred, const char* typedUser, const char* password)
    {
        auto form = std::make_unique<TpasswordForm>(nullptr, preferred);
        form->show();
        if (typedUser != nullptr) {
            form->userComboBox->lineEdit()->clear();
            QTest::keyClicks(form->userComboBox->lineEdit(), typedUser);
        }
        QTest::keyClicks(form->passwordEdit, password);
        QTest::mouseClick(form->okButton, Qt::LeftButton);
        EXPECT_FALSE(form->isVisible()) << "OK closes the form";
        return form;
    }

    std::shared_ptr<winsim::Machine> machine;
};

TEST_F(LoginFormTest, BuildsTheFormWithTheShippedUsers)
{
    TpasswordForm form(nullptr, "");
    EXPECT_EQ(form.windowTitle(), "Please Input Password");
    EXPECT_EQ(form.size(), QSize(361, 176));
    EXPECT_EQ(form.findChild<QComboBox*>("userComboBox"), form.userComboBox);
    EXPECT_EQ(form.findChild<QLineEdit*>("passwordEdit"), form.passwordEdit);
    EXPECT_EQ(form.findChild<QPushButton*>("okButton"), form.okButton);
    EXPECT_EQ(form.okButton->text(), "OK");
    EXPECT_EQ(form.passwordEdit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form.userComboBox->isEditable());
    EXPECT_EQ(ComboTexts(*form.userComboBox), (std::vector<std::string>{"Tavik", "Vemk", "Kaz", "Qov", "Mordo"}));
    EXPECT_FALSE(form.IsAccepted());
}

struct PreselectCase {
    const char* preferred;
    int index;
};

class LoginPreselectTest : public LoginFormTest, public ::testing::WithParamInterface<PreselectCase> {};

TEST_P(LoginPreselectTest, PreselectsThePreferredUserExactlyElseTheFirst)
{
    TpasswordForm form(nullptr, GetParam().preferred);
    EXPECT_EQ(form.userComboBox->currentIndex(), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(Names, LoginPreselectTest,
                         ::testing::Values(PreselectCase{"Kaz", 2}, PreselectCase{"Mordo", 4}, PreselectCase{"", 0},
                                           PreselectCase{"Nobody", 0}, PreselectCase{"kaz", 0}),
    [](const auto& info) { return case_name(info.param.preferred); });

struct ShippedUser {
    const char* name;
    const char* password;
};

class ShippedUserTest : public LoginFormTest, public ::testing::WithParamInterface<ShippedUser> {};

TEST_P(ShippedUserTest, AcceptsTheInitialPassword)
{
    auto form = LogIn(GetParam().name, nullptr, GetParam().password);
    EXPECT_TRUE(form->IsAccepted());
    EXPECT_EQ(form->GetUserName(), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Users, ShippedUserTest,
                         ::testing::Values(ShippedUser{"Tavik", "kq/r27"}, ShippedUser{"Vemk", "t;417vkw3"},
                                           ShippedUser{"Kaz", "gm3x9pe2"}, ShippedUser{"Qov", "w/b71n3"},
                                           ShippedUser{"Mordo", "8;ve2q71"}),
    [](const auto& info) { return case_name(info.param.name); });

TEST_F(LoginFormTest, RefusesAnotherUsersPasswordAndOtherLetterCase)
{
    EXPECT_FALSE(LogIn("Kaz", nullptr, "kq/r27")->IsAccepted()) << "Tavik's password";
    EXPECT_FALSE(LogIn("Tavik", nullptr, "KQ/R27")->IsAccepted());
    EXPECT_FALSE(LogIn("Tavik", nullptr, "")->IsAccepted());
}

TEST_F(LoginFormTest, ATypedNameMustMatchAnEntry)
{
    auto refused = LogIn("Tavik", "Zed", "kq/r27");
    EXPECT_FALSE(refused->IsAccepted());
    EXPECT_EQ(refused->GetUserName(), "Zed");

    auto typed = LogIn("Tavik", "Kaz", "gm3x9pe2");
    EXPECT_TRUE(typed->IsAccepted()) << "a typed name that is an entry is that entry";
    EXPECT_EQ(typed->GetUserName(), "Kaz");

    EXPECT_FALSE(LogIn("Tavik", "kaz", "gm3x9pe2")->IsAccepted()) << "the name's letter case counts";
}

TEST_F(LoginFormTest, ClosingWithoutOkRefuses)
{
    TpasswordForm form(nullptr, "Tavik");
    form.show();
    QTest::keyClicks(form.passwordEdit, "kq/r27");
    form.close();
    EXPECT_FALSE(form.IsAccepted());
}

TEST_F(LoginFormTest, TheMachinesUsersReplaceTheShippedOnes)
{
    ConfigureUsers({UserEntry("Ann", "first secret", "salt-one"), "Broken:1000:zz:00",
                    UserEntry("Ops:Team", "second", "salt-two")});
    auto form = LogIn("Ops:Team", nullptr, "second");
    EXPECT_EQ(ComboTexts(*form->userComboBox), (std::vector<std::string>{"Ann", "Ops:Team"}));
    EXPECT_TRUE(form->IsAccepted());
    EXPECT_TRUE(machine->log().contains("malformed"));
    EXPECT_FALSE(machine->log().contains("Broken")) << "the log names no user and no secret";

    EXPECT_FALSE(LogIn("Tavik", "Tavik", "kq/r27")->IsAccepted()) << "a shipped user is gone";
    EXPECT_FALSE(LogIn("Ann", nullptr, "second")->IsAccepted());
}

TEST_F(LoginFormTest, AMisconfiguredListLetsNobodyIn)
{
    machine->registry().create(UsersKey);
    machine->registry().set_value(UsersKey, LoginUsersValue, REG_SZ, winsim::reg_sz_bytes("Tavik"));
    auto form = LogIn("Tavik", "Tavik", "kq/r27");
    EXPECT_EQ(form->userComboBox->count(), 0);
    EXPECT_FALSE(form->IsAccepted());
    EXPECT_TRUE(machine->log().contains("REG_MULTI_SZ"));
}

TEST_F(LoginFormTest, AListThatCannotBeReadLetsNobodyIn)
{
    machine = winsim::MachineBuilder("xp32")
                  .reg_multi_sz(UsersKey, LoginUsersValue, {UserEntry("Ann", "secret", "salt")})
                  .deny_key(UsersKey, KEY_READ)
                  .make_current();
    auto form = LogIn("Tavik", "Tavik", "kq/r27");
    EXPECT_EQ(form->userComboBox->count(), 0) << "not the shipped users";
    EXPECT_FALSE(form->IsAccepted());
    EXPECT_TRUE(machine->log().contains("cannot be read"));
}

TEST_F(LoginFormTest, SaltsMakeEqualPasswordsHashDifferently)
{
    ConfigureUsers({UserEntry("A", "same", "salt-a"), UserEntry("B", "same", "salt-b")});
    const std::vector<LoginUser> users = LoadLoginUsers();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_NE(users[0].hash, users[1].hash);
    EXPECT_TRUE(IsLoginPassword(users[0], "same"));
    EXPECT_TRUE(IsLoginPassword(users[1], "same"));
}

struct EntryCase {
    const char* name;
    std::string entry;
};

class LoginEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(LoginEntryTest, RefusesMalformedEntries)
{
    LoginUser user;
    EXPECT_FALSE(ParseLoginUser(GetParam().entry, &user));
}

const std::string Hash32 = std::string(64, 'a');

INSTANTIATE_TEST_SUITE_P(
    Entries, LoginEntryTest,
    ::testing::Values(EntryCase{"Empty", ""}, EntryCase{"NoName", ":1000:00:" + Hash32},
                      EntryCase{"ZeroIterations", "A:0:00:" + Hash32},
                      EntryCase{"TooManyIterations", "A:10000001:00:" + Hash32},
                      EntryCase{"IterationsNotANumber", "A:many:00:" + Hash32},
                      EntryCase{"EmptySalt", "A:1000::" + Hash32}, EntryCase{"OddSalt", "A:1000:abc:" + Hash32},
                      EntryCase{"ShortHash", "A:1000:00:" + std::string(62, 'a')},
                      EntryCase{"HashNotHex", "A:1000:00:" + std::string(64, 'g')},
                      EntryCase{"MissingField", "A:00:" + Hash32}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

TEST(LoginEntryParseTest, ReadsNameIterationsSaltAndHash)
{
    LoginUser user;
    ASSERT_TRUE(ParseLoginUser("Ops:Team:25:0aFF:" + Hash32, &user));
    EXPECT_EQ(user.name, "Ops:Team");
    EXPECT_EQ(user.iterations, 25);
    EXPECT_EQ(user.salt, (std::vector<uint8_t>{0x0A, 0xFF}));
    EXPECT_EQ(user.hash, std::vector<uint8_t>(32, 0xAA));
}

}  // namespace
