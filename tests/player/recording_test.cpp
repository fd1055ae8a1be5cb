// Recording on the real main window and engine, offscreen, on a copy of the demo library:
// the record button pressed while a song stands stopped records that song once Play starts
// it, and a song recorded again keeps the earlier file beside the new one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "artwork_init.h"
#include "formload.h"
#include "scratchfolder.h"
#include "windows/mainwindow.h"

namespace fs = std::filesystem;
using namespace tolvar;
using test_support::WaitFor;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A finished WAV file of at least `seconds` of sound (not silence).
void ExpectRecordedSound(const fs::path& path, double seconds) {
    const std::string wav = ReadAll(path);
    ASSERT_GT(wav.size(), 44u + static_cast<std::size_t>(seconds * 44100 * 4)) << path;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    std::uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, wav.data() + 40, 4);
    EXPECT_EQ(dataBytes, wav.size() - 44) << "the header was completed";
    double sum = 0;
    const std::size_t samples = (wav.size() - 44) / 2;
    for (std::size_t i = 0; i < samples; ++i) {
        std::int16_t v;
        std::memcpy(&v, wav.data() + 44 + 2 * i, 2);
        sum += double(v) * v;
    }
    EXPECT_GT(std::sqrt(sum / static_cast<double>(samples)), 300.0) << path;
}

std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Recording, StoppedSongIsRecordedWhenPlayStartsItAndAgainBesideTheFirstFile) {
    const fs::path dir = test_support::ScratchProgramFolder(TOLVAR_PROGRAM_DIR, "recording");
    const fs::path waves = dir / "waves";
    std::ofstream(dir / "tolvar.ini", std::ios::binary) << "LANGUAGE:=EN\r\nWAV_PATH:=" << waves.string() << "\r\n";
    {
        MainWindow form(dir.string() + "/");
        Player& p = form.player();
        form.show();
        test_support::LoadSet(form, "nesdemo");
        const std::int32_t song = p.CurrentSong.load();
        ASSERT_TRUE(WaitFor([&] { return p.ElapsedTime().Cs >= 30 || p.ElapsedTime().Sec >= 1; }, 3000));
        form.btnStop->click();
        ASSERT_FALSE(p.Playing.load());
        // Record while stopped: nothing is written until the song starts.
        form.btnRec->click();
        ASSERT_TRUE(p.Recording());
        QTest::qWait(300);
        EXPECT_TRUE(!fs::exists(waves) || FilesIn(waves).empty());
        form.btnPlay->click();
        EXPECT_TRUE(WaitFor([&] { return p.ElapsedTime().Sec >= 1; }, 3000));
        // Play again: the same song starts anew and is recorded a second time.
        form.btnPlay->click();
        EXPECT_EQ(p.CurrentSong.load(), song);
        EXPECT_TRUE(WaitFor([&] { return p.ElapsedTime().Sec >= 1; }, 3000));
        form.btnRec->click();  // off: the second file is completed now
        form.CloseDown();
        char first[32];
        std::snprintf(first, sizeof first, "nesdemo%.4d", song);
        EXPECT_EQ(FilesIn(waves), (std::vector<std::string>{std::string(first) + "-2.wav", std::string(first) + ".wav"}));
        ExpectRecordedSound(waves / (std::string(first) + ".wav"), 0.9);
        ExpectRecordedSound(waves / (std::string(first) + "-2.wav"), 0.9);
    }
    fs::remove_all(dir);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tolvarInitArtwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
