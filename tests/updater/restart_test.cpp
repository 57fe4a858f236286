// Install and restart end to end: a small program standing in for Duskwatch finds the
// update on the test peer, installs it over its own file and restarts into it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/updater/support/update_fixture.hpp"

using namespace dw;
using dw::test::release_comment;
using dw::test::UpdateTest;

class RestartTest : public UpdateTest {
protected:
    RestartTest() {
        std::filesystem::copy_file(DW_STAND_IN_OLD, executable(), std::filesystem::copy_options::overwrite_existing);
        ::chmod(executable().c_str(), 0755);
    }

    test::ProgramRun run_stand_in() {
        return test::run_program({executable().string(), report().string(), peer->base_url(), key.public_key_setting(),
                                  "--autostart", "two words"});
    }
    std::filesystem::path report() const { return elsewhere.path() / "report"; }

    const std::string old_program = test::read_whole(DW_STAND_IN_OLD);
    const std::string new_program = test::read_whole(DW_STAND_IN_NEW);
    const std::string arch = current_update_target().arch;
    test::TempDir elsewhere;
};

TEST_F(RestartTest, TheNewProgramRunsInPlaceOfTheOldWithTheOriginalArguments) {
    offer("0.1.8", new_program, release_comment("linux", arch, "0.1.8"));

    const auto run = run_stand_in();
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(test::read_whole(report()), "version 0.1.8\narg " + report().string() + "\narg " + peer->base_url() +
                                              "\narg " + key.public_key_setting() + "\narg --autostart\narg two words\n");
    EXPECT_TRUE(test::read_whole(executable()) == new_program) << "the program file is the new one, whole";
    EXPECT_EQ(mode_of(executable()), 0755u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(RestartTest, AFailedUpdateLeavesTheOldProgramInPlace) {
    std::string damaged = new_program;
    damaged[damaged.size() / 2] ^= 0x01;
    struct Case {
        const char* name;
        std::string version;
        std::string served;
        std::string signed_bytes;
        std::string comment;
        const char* error;
    };
    const Case cases[] = {
        {"a damaged package", "0.1.8", damaged, new_program, release_comment("linux", arch, "0.1.8"),
         "failed: Update package signature does not verify\n"},
        {"the old program signed as 0.1.6, offered as 0.1.8", "0.1.8", old_program, old_program,
         release_comment("linux", arch, "0.1.6"),
         "failed: Update package is signed as 0.1.6 for linux/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testpeer::UpdateOffer o;
        o.version = c.version;
        o.signature = key.sign_bytes(c.signed_bytes, c.comment);
        o.package = c.served;
        peer->offer_update(o);

        const auto run = run_stand_in();
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_TRUE(test::read_whole(report()).starts_with(c.error)) << test::read_whole(report());
        EXPECT_TRUE(test::read_whole(executable()) == old_program) << "the old program file is untouched";
        EXPECT_EQ(mode_of(executable()), 0755u);
        EXPECT_TRUE(leftovers().empty());
    }
}
