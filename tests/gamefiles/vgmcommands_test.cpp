// The VGM command table against the VGM 1.71 format: lengths, what the commands do, the
// chips they write and the samples they wait.
#include "gamefiles/vgmcommands.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tolvar::vgm::Chip;
using tolvar::vgm::Does;

std::size_t lengthOf(std::vector<std::uint8_t> bytes) {
    return tolvar::vgm::commandLength(bytes.data(), bytes.size(), 0);
}

TEST(VgmCommands, LengthsAreTheFormats) {
    struct { std::uint8_t cmd; std::size_t length; } cases[] = {
        {0x30, 2},  {0x3F, 2},  {0x40, 3}, {0x4E, 3}, {0x4F, 2}, {0x50, 2}, {0x51, 3}, {0x5F, 3},
        {0x61, 3},  {0x62, 1},  {0x63, 1}, {0x64, 4}, {0x66, 1}, {0x68, 12}, {0x70, 1}, {0x8F, 1},
        {0x90, 5},  {0x91, 5},  {0x92, 6}, {0x93, 11}, {0x94, 2}, {0x95, 5}, {0xA0, 3}, {0xBF, 3},
        {0xC0, 4},  {0xDF, 4},  {0xE0, 5}, {0xFF, 5},
        // Bytes the format gives no command: their length cannot be known.
        {0x00, 0},  {0x2F, 0},  {0x60, 0}, {0x65, 0}, {0x69, 0}, {0x6F, 0}, {0x96, 0}, {0x9F, 0}};
    for (auto c : cases) {
        std::vector<std::uint8_t> bytes(16, 0);
        bytes[0] = c.cmd;
        EXPECT_EQ(lengthOf(bytes), c.length) << std::hex << int(c.cmd);
    }
}

TEST(VgmCommands, ADataBlockCarriesItsLengthAndNothingRunsPastTheEnd) {
    std::vector<std::uint8_t> block{0x67, 0x66, 0x00, 0x04, 0x00, 0x00, 0x00, 1, 2, 3, 4};
    EXPECT_EQ(lengthOf(block), 11u);
    block[6] = 0x80;  // the top bit names the second chip; it is no part of the size
    EXPECT_EQ(lengthOf(block), 11u);
    block.pop_back();
    EXPECT_EQ(lengthOf(block), 0u) << "a block that runs past the end";
    EXPECT_EQ(lengthOf({0x67, 0x66, 0x00, 0x04}), 0u) << "a block header cut short";
    EXPECT_EQ(lengthOf({0x61, 0x10}), 0u) << "a wait cut short";
    EXPECT_EQ(lengthOf({0x62}), 1u);
    EXPECT_EQ(tolvar::vgm::commandLength(block.data(), block.size(), block.size()), 0u) << "past the end";
}

TEST(VgmCommands, WhatEachCommandDoesAndWhichChipItWrites) {
    struct { std::uint8_t cmd; Does does; Chip chip; bool second; } cases[] = {
        {0x50, Does::Write, Chip::SN76489, false},  {0x4F, Does::Write, Chip::SN76489, false},
        {0x30, Does::Write, Chip::SN76489, true},   {0x3F, Does::Write, Chip::SN76489, true},
        {0x51, Does::Write, Chip::YM2413, false},   {0x52, Does::Write, Chip::YM2612, false},
        {0x53, Does::Write, Chip::YM2612, false},   {0x54, Does::Write, Chip::YM2151, false},
        {0x5D, Does::Write, Chip::YMZ280B, false},  {0x5F, Does::Write, Chip::YMF262, false},
        {0xA0, Does::Write, Chip::AY8910, false},   {0xA1, Does::Write, Chip::YM2413, true},
        {0xA3, Does::Write, Chip::YM2612, true},    {0xB3, Does::Write, Chip::GbDmg, false},
        {0xBF, Does::Write, Chip::GA20, false},     {0xC0, Does::Write, Chip::SegaPCM, false},
        {0xC9, Does::Reserved, Chip::None, false},  {0xD2, Does::Write, Chip::K051649, false},
        {0xD6, Does::Write, Chip::ES5506, false},   {0xD7, Does::Reserved, Chip::None, false},
        {0xE1, Does::Write, Chip::C352, false},     {0xE2, Does::Reserved, Chip::None, false},
        {0x80, Does::DacWrite, Chip::YM2612, false}, {0xE0, Does::PcmSeek, Chip::YM2612, false},
        {0x41, Does::Reserved, Chip::None, false},  {0x64, Does::WaitOverride, Chip::None, false},
        {0x66, Does::End, Chip::None, false},       {0x67, Does::DataBlock, Chip::None, false},
        {0x68, Does::PcmRamWrite, Chip::None, false}, {0x93, Does::StreamControl, Chip::None, false},
        {0x7A, Does::Wait, Chip::None, false},      {0x00, Does::Unknown, Chip::None, false}};
    for (auto c : cases) {
        const auto& command = tolvar::vgm::command(c.cmd);
        EXPECT_EQ(command.does, c.does) << std::hex << int(c.cmd);
        EXPECT_EQ(command.chip, c.chip) << std::hex << int(c.cmd);
        EXPECT_EQ(command.second, c.second) << std::hex << int(c.cmd);
    }
}

TEST(VgmCommands, Waits) {
    struct { std::vector<std::uint8_t> bytes; std::uint32_t samples; } cases[] = {
        {{0x61, 0x34, 0x12}, 0x1234}, {{0x62}, 735}, {{0x63}, 882}, {{0x70}, 1}, {{0x7F}, 16},
        {{0x80}, 0}, {{0x8F}, 15}, {{0x52, 0x28, 0xF0}, 0}, {{0x66}, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(tolvar::vgm::waitSamples(c.bytes.data(), 0), c.samples) << std::hex << int(c.bytes[0]);
}

}  // namespace
