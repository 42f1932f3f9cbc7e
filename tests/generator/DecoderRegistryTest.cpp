#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <winsim/builder.h>

#include "GuidText.h"
#include "HwSettingIO.h"
#include "ParamId.h"
#include "StreamFilterList.h"

namespace {

const std::string Root = "HKCU\\SOFTWARE\\Tavikon\\SotwareDecoder";
const std::string ProgramKey = Root + "\\ProgramStream";

const char DemuxText[] = "{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}";
const char SplitterText[] = "{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}";
const char Mpeg1SplitterText[] = "{336475D0-942A-11CE-A870-00AA002FEAB5}";
const char VdecText[] = "{9BC1B781-85E3-11D2-98D0-0080C84E9C39}";
const char AdecText[] = "{9BC1B780-85E3-11D2-98D0-0080C84E9C39}";
const char OtherVideoText[] = "{0246CA20-776D-11D2-8010-00104B9B8592}";
const char UnknownText[] = "{12345678-1234-1234-1234-123456789012}";

GUID Guid(const char* text)
{
    GUID guid = GUID_NULL;
    EXPECT_TRUE(ParseGuidText(text, &guid)) << text;
    return guid;
}

class DecoderRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine = winsim::MachineBuilder("xp32").make_current();
        setting = std::make_unique<HwSettingIO>(925, 925);
    }

    void SetText(const std::string& key, const std::string& name, const std::string& text)
    {
        machine->registry().create(key);
        machine->registry().set_value(key, name, REG_SZ, winsim::reg_sz_bytes(text));
    }

    std::optional<std::string> Text(const std::string& key, const std::string& name) const
    {
        const winsim::RegValue* value = machine->registry().value(key, name);
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(reinterpret_cast<const char*>(value->data.data()));
    }

    bool KeyExists(const std::string& key) const { return machine->registry().open(key) != nullptr; }

    // A splitter key below a stream key with its decoders.
    void PutSplitter(const std::string& streamKey, const char* clsid, const char* name,
                     const std::vector<std::pair<std::string, std::string>>& video,
                     const std::vector<std::pair<std::string, std::string>>& audio)
    {
        const std::string key = streamKey + "\\" + clsid;
        SetText(key, "SplitterName", name);
        SetText(key, "SplitterGuid", clsid);
        machine->registry().create(key + "\\Video");
        machine->registry().create(key + "\\Audio");
        for (const auto& [decoder, text] : video) {
            SetText(key + "\\Video", decoder, text);
        }
        for (const auto& [decoder, text] : audio) {
            SetText(key + "\\Audio", decoder, text);
        }
    }

    void SetChoice(const char* splitter, const char* video, const char* audio)
    {
        setting->SetString(ParamId::Mpeg2Splitter, splitter);
        setting->SetString(ParamId::mpeg2VideoDecoderGuid, video);
        setting->SetString(ParamId::Mpeg2AudioDecoder, audio);
    }

    std::shared_ptr<winsim::Machine> machine;
    std::unique_ptr<HwSettingIO> setting;
};

TEST_F(DecoderRegistryTest, FirstConstructionSeedsTheProgramStreamFromTheSetting)
{
    SetChoice((std::string("Dmx|") + DemuxText).c_str(), (std::string("Vdec|") + VdecText).c_str(),
              (std::string("Adec|") + AdecText).c_str());
    {
        StreamFilterList list(false, setting.get());

        const std::string node = ProgramKey + "\\" + DemuxText;
        EXPECT_EQ(Text(ProgramKey, "SelectedSplitterGuid"), DemuxText);
        EXPECT_EQ(Text(ProgramKey, "StreamGuid"), std::nullopt);
        EXPECT_EQ(Text(node, "SplitterName"), "Dmx");
        EXPECT_EQ(Text(node, "SplitterGuid"), DemuxText);
        EXPECT_EQ(Text(node, "VideoGuid"), VdecText);
        EXPECT_EQ(Text(node, "AudioGuid"), AdecText);
        EXPECT_EQ(Text(node + "\\Video", "Vdec"), VdecText);
        EXPECT_EQ(Text(node + "\\Audio", "Adec"), AdecText);

        IStreamSplitters* program = list.GetProgramStream();
        ASSERT_EQ(program->GetCount(), 1);
        ISplitterFilterNode* chosen = list.GetProgramSplitter();
        ASSERT_NE(chosen, nullptr);
        EXPECT_STREQ(chosen->GetSplitter()->GetName(), "Dmx");
        EXPECT_EQ(chosen->GetSplitterClassCode(), 2);
        EXPECT_EQ(chosen->GetStreamKind(), StreamKindMpeg2Program);
        ASSERT_NE(chosen->GetSelectedVideo(), nullptr);
        EXPECT_STREQ(chosen->GetSelectedVideo()->GetName(), "Vdec");
        ASSERT_NE(chosen->GetSelectedAudio(), nullptr);
        EXPECT_STREQ(chosen->GetSelectedAudio()->GetName(), "Adec");
        EXPECT_TRUE(chosen->IsComplete());
        // Loading created the other stream keys.
        EXPECT_TRUE(KeyExists(Root + "\\TransportStream"));
        EXPECT_TRUE(KeyExists(Root + "\\Mpeg1Stream"));
        EXPECT_TRUE(KeyExists(Root + "\\Mpeg4AsfStream"));
    }

    // A second construction does not seed again.
    SetChoice((std::string("Other|") + SplitterText).c_str(), (std::string("V|") + OtherVideoText).c_str(),
              (std::string("A|") + AdecText).c_str());
    StreamFilterList again(false, setting.get());
    EXPECT_FALSE(KeyExists(ProgramKey + "\\" + SplitterText));
    EXPECT_EQ(again.GetProgramStream()->GetCount(), 1);
    EXPECT_EQ(Text(ProgramKey, "SelectedSplitterGuid"), DemuxText);
}

struct SeedRefusal {
    const char* name;
    const char* splitter;
    const char* video;
    const char* audio;
};

class DecoderSeedRefusalTest : public DecoderRegistryTest, public ::testing::WithParamInterface<SeedRefusal> {};

TEST_P(DecoderSeedRefusalTest, WritesNothingButTheEmptyStreamKeys)
{
    const SeedRefusal& c = GetParam();
    SetChoice(c.splitter, c.video, c.audio);
    StreamFilterList list(false, setting.get());

    EXPECT_TRUE(KeyExists(ProgramKey));
    EXPECT_TRUE(machine->registry().open(ProgramKey)->subkeys.empty());
    EXPECT_EQ(Text(ProgramKey, "SelectedSplitterGuid"), std::nullopt);
    EXPECT_EQ(list.GetProgramStream()->GetCount(), 0);
    EXPECT_EQ(list.GetProgramSplitter(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DecoderSeedRefusalTest,
    ::testing::Values(
        SeedRefusal{"EmptySplitter", "", "Vdec|{9BC1B781-85E3-11D2-98D0-0080C84E9C39}",
                    "Adec|{9BC1B780-85E3-11D2-98D0-0080C84E9C39}"},
        SeedRefusal{"EmptyVideo", "Dmx|{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}", "",
                    "Adec|{9BC1B780-85E3-11D2-98D0-0080C84E9C39}"},
        SeedRefusal{"EmptyAudio", "Dmx|{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}",
                    "Vdec|{9BC1B781-85E3-11D2-98D0-0080C84E9C39}", ""},
        // Without a bar the splitter has no CLSID text to name its key.
        SeedRefusal{"SplitterWithoutBar", "Dmx", "Vdec|{9BC1B781-85E3-11D2-98D0-0080C84E9C39}",
                    "Adec|{9BC1B780-85E3-11D2-98D0-0080C84E9C39}"},
        // A CLSID text must not reach other keys.
        SeedRefusal{"SplitterTextWithBackslash", "Dmx|..\\..\\Elsewhere",
                    "Vdec|{9BC1B781-85E3-11D2-98D0-0080C84E9C39}", "Adec|{9BC1B780-85E3-11D2-98D0-0080C84E9C39}"}),
    [](const ::testing::TestParamInfo<SeedRefusal>& info) { return info.param.name; });

TEST_F(DecoderRegistryTest, LoadingSkipsSubkeysThatAreNotGuidsAndKeepsDefaultsForMissingValues)
{
    machine->registry().create(ProgramKey + "\\" + SplitterText);
    machine->registry().create(ProgramKey + "\\NotAGuid");
    SetText(ProgramKey + "\\" + SplitterText + "\\Video", "Broken", "not a clsid");

    StreamFilterList list(false, setting.get());
    IStreamSplitters* program = list.GetProgramStream();
    ASSERT_EQ(program->GetCount(), 1);
    ISplitterFilterNode* node = program->GetAt(0);
    EXPECT_STREQ(node->GetSplitter()->GetName(), "Unknown");
    EXPECT_TRUE(node->GetSplitter()->GetGuid() == Guid(SplitterText)) << "the key's own CLSID";
    EXPECT_EQ(node->GetKeyPath(), std::string("SOFTWARE\\Tavikon\\SotwareDecoder\\ProgramStream\\") + SplitterText);
    EXPECT_EQ(node->GetSplitterClassCode(), 1);
    ASSERT_EQ(node->GetVideoCount(), 1);
    EXPECT_STREQ(node->GetVideoAt(0)->GetName(), "Broken");
    EXPECT_TRUE(node->GetVideoAt(0)->GetGuid() == GUID_NULL);
    EXPECT_STREQ(node->GetVideoGuidSetting()->GetValue(), "");
    // SelectedSplitterGuid is missing: "Error", which names no node.
    EXPECT_STREQ(program->GetSelectedGuidSetting()->GetValue(), "Error");
    EXPECT_EQ(program->GetSelectedNode(), nullptr);
}

class LoadedRegistryTest : public DecoderRegistryTest {
protected:
    void SetUp() override
    {
        DecoderRegistryTest::SetUp();
        PutSplitter(ProgramKey, DemuxText, "Dmx", {{"Other", OtherVideoText}, {"Vdec", VdecText}},
                    {{"Adec", AdecText}});
        PutSplitter(ProgramKey, SplitterText, "Spl", {}, {});
        SetText(ProgramKey, "SelectedSplitterGuid", SplitterText);
        list = std::make_unique<StreamFilterList>(false, setting.get());
        program = list->GetProgramStream();
        ASSERT_EQ(program->GetCount(), 2);
        // The registry lists keys by name: {3AE8...} before {AFB6...}.
        plain = program->GetAt(0);
        demux = program->GetAt(1);
        ASSERT_STREQ(plain->GetSplitter()->GetName(), "Spl");
        ASSERT_STREQ(demux->GetSplitter()->GetName(), "Dmx");
    }

    std::unique_ptr<StreamFilterList> list;
    IStreamSplitters* program = nullptr;
    ISplitterFilterNode* plain = nullptr;
    ISplitterFilterNode* demux = nullptr;
};

TEST_F(LoadedRegistryTest, SelectsSplittersByIndexAndByCaseInsensitiveGuid)
{
    EXPECT_STREQ(list->GetProgramSplitter()->GetSplitter()->GetName(), "Spl");

    EXPECT_FALSE(program->SelectAt(-1));
    EXPECT_FALSE(program->SelectAt(2));
    EXPECT_STREQ(program->GetSelectedGuidSetting()->GetValue(), SplitterText);

    EXPECT_TRUE(program->SelectByGuid("{afb6c280-2c41-11d3-8a60-0000f81e0e4a}"));
    EXPECT_STREQ(program->GetSelectedGuidSetting()->GetValue(), DemuxText);
    EXPECT_EQ(program->GetSelectedNode(), demux);

    EXPECT_FALSE(program->SelectByGuid(UnknownText));
    EXPECT_STREQ(program->GetSelectedGuidSetting()->GetValue(), DemuxText);

    EXPECT_TRUE(program->SelectAt(0));
    EXPECT_STREQ(program->GetSelectedGuidSetting()->GetValue(), SplitterText);
}

TEST_F(LoadedRegistryTest, SelectsDecodersByIndexAndGuid)
{
    EXPECT_FALSE(demux->SelectVideoAt(-1));
    EXPECT_FALSE(demux->SelectVideoAt(2));
    EXPECT_EQ(demux->GetSelectedVideo(), nullptr);

    EXPECT_TRUE(demux->SelectVideoAt(1));
    EXPECT_STREQ(demux->GetVideoGuidSetting()->GetValue(), VdecText);
    EXPECT_STREQ(demux->GetSelectedVideo()->GetName(), "Vdec");
    EXPECT_FALSE(demux->IsComplete());

    EXPECT_TRUE(demux->SelectAudioByGuid("{9bc1b780-85e3-11d2-98d0-0080c84e9c39}"));
    EXPECT_STREQ(demux->GetAudioGuidSetting()->GetValue(), AdecText);
    EXPECT_TRUE(demux->IsComplete());

    EXPECT_FALSE(demux->SelectAudioByGuid(VdecText));
    EXPECT_STREQ(demux->GetAudioGuidSetting()->GetValue(), AdecText);
}

TEST_F(LoadedRegistryTest, ApplyingASettingChoosesItsSplitterAndDecoders)
{
    SetChoice((std::string("Dmx|") + DemuxText).c_str(), (std::string("Vdec|") + VdecText).c_str(),
              (std::string("Adec|") + AdecText).c_str());
    list->ApplySetting(setting.get());
    ASSERT_EQ(list->GetProgramSplitter(), demux);
    EXPECT_STREQ(demux->GetSelectedVideo()->GetName(), "Vdec");
    EXPECT_STREQ(demux->GetSelectedAudio()->GetName(), "Adec");
}

struct ApplyCase {
    const char* name;
    const char* video;
    const char* audio;
    const char* videoAfter;
    const char* audioAfter;
};

class ApplyDecodersTest : public LoadedRegistryTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyDecodersTest, TakesTheAudioChoiceFirstAndStopsAtAnUnreadableOne)
{
    const ApplyCase& c = GetParam();
    ASSERT_TRUE(demux->SelectVideoAt(0));
    setting->SetString(ParamId::mpeg2VideoDecoderGuid, c.video);
    setting->SetString(ParamId::Mpeg2AudioDecoder, c.audio);
    demux->ApplySetting(setting.get());
    EXPECT_STREQ(demux->GetVideoGuidSetting()->GetValue(), c.videoAfter);
    EXPECT_STREQ(demux->GetAudioGuidSetting()->GetValue(), c.audioAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ApplyDecodersTest,
    ::testing::Values(
        ApplyCase{"Both", "Vdec|{9BC1B781-85E3-11D2-98D0-0080C84E9C39}", "Adec|{9BC1B780-85E3-11D2-98D0-0080C84E9C39}",
                  VdecText, AdecText},
        ApplyCase{"AudioEmpty", "Vdec|{9BC1B781-85E3-11D2-98D0-0080C84E9C39}", "", OtherVideoText, ""},
        ApplyCase{"AudioNotAGuid", "Vdec|{9BC1B781-85E3-11D2-98D0-0080C84E9C39}", "Adec|{nope}", OtherVideoText, ""},
        ApplyCase{"VideoEmpty", "", "Adec|{9BC1B780-85E3-11D2-98D0-0080C84E9C39}", OtherVideoText, AdecText},
        ApplyCase{"VideoUnknown", "V|{12345678-1234-1234-1234-123456789012}",
                  "Adec|{9BC1B780-85E3-11D2-98D0-0080C84E9C39}", OtherVideoText, AdecText},
        ApplyCase{"LowerCaseTexts", "vdec|{9bc1b781-85e3-11d2-98d0-0080c84e9c39}",
                  "adec|{9bc1b780-85e3-11d2-98d0-0080c84e9c39}", VdecText, AdecText}),
    [](const ::testing::TestParamInfo<ApplyCase>& info) { return info.param.name; });

TEST_F(LoadedRegistryTest, ASettingNamingNoListedSplitterChangesNothing)
{
    SetChoice((std::string("X|") + UnknownText).c_str(), (std::string("Vdec|") + VdecText).c_str(),
              (std::string("Adec|") + AdecText).c_str());
    list->ApplySetting(setting.get());
    EXPECT_STREQ(program->GetSelectedGuidSetting()->GetValue(), SplitterText);
    EXPECT_EQ(demux->GetSelectedAudio(), nullptr);
}

TEST_F(LoadedRegistryTest, StoringWritesTheChosenFiltersAndKeepsValuesForMissingChoices)
{
    ASSERT_TRUE(program->SelectAt(1));
    ASSERT_TRUE(demux->SelectVideoAt(1));
    demux->GetAudioGuidSetting()->SetValue(UnknownText);  // names no decoder of the list
    setting->SetString(ParamId::Mpeg2AudioDecoder, "Old|audio");

    list->StoreToSetting(setting.get());
    EXPECT_EQ(std::string(setting->GetString(ParamId::Mpeg2Splitter)), std::string("Dmx|") + DemuxText);
    EXPECT_EQ(std::string(setting->GetString(ParamId::mpeg2VideoDecoderGuid)), std::string("Vdec|") + VdecText);
    EXPECT_STREQ(setting->GetString(ParamId::Mpeg2AudioDecoder), "Old|audio");
}

TEST_F(LoadedRegistryTest, StoringWithoutAChosenSplitterWritesNothing)
{
    program->GetSelectedGuidSetting()->SetValue(UnknownText);
    setting->SetString(ParamId::Mpeg2Splitter, "kept");
    list->StoreToSetting(setting.get());
    EXPECT_STREQ(setting->GetString(ParamId::Mpeg2Splitter), "kept");
}

TEST_F(LoadedRegistryTest, DefaultDecodersFollowThePriorityThenTheList)
{
    // {9BC1B781-...} is third in the priority row, {0246CA20-...} sixth.
    EXPECT_TRUE(demux->SelectDefaultVideo());
    EXPECT_STREQ(demux->GetVideoGuidSetting()->GetValue(), VdecText);
    EXPECT_TRUE(demux->SelectDefaultAudio());
    EXPECT_STREQ(demux->GetAudioGuidSetting()->GetValue(), AdecText);

    // A system splitter without decoders.
    plain->GetVideoGuidSetting()->SetValue(VdecText);
    EXPECT_FALSE(plain->SelectDefaultVideo());
    EXPECT_STREQ(plain->GetVideoGuidSetting()->GetValue(), "");

    // No row for the splitter, decoders not in any row: the first one.
    SplitterFilterNode other(Guid(UnknownText), StreamKindMpeg2Program, "x");
    other.AddVideo(new CFilterIDName(Guid(UnknownText), "First"));
    other.GetVideoGuidSetting()->SetValue("kept");
    EXPECT_TRUE(other.SelectDefaultVideo());
    EXPECT_STREQ(other.GetVideoGuidSetting()->GetValue(), "kept") << "a splitter without a row changes nothing";

    SplitterFilterNode mpeg1(Guid(Mpeg1SplitterText), StreamKindMpeg1, "x");
    mpeg1.AddVideo(new CFilterIDName(Guid(UnknownText), "Unlisted"));
    mpeg1.AddVideo(new CFilterIDName(Guid(OtherVideoText), "Listed"));
    EXPECT_TRUE(mpeg1.SelectDefaultVideo());
    EXPECT_STREQ(mpeg1.GetVideoGuidSetting()->GetValue(), OtherVideoText);
    mpeg1.AddAudio(new CFilterIDName(Guid(UnknownText), "Unlisted"));
    EXPECT_TRUE(mpeg1.SelectDefaultAudio());
    EXPECT_STREQ(mpeg1.GetAudioGuidSetting()->GetValue(), UnknownText) << "none of the row: the first decoder";
}

TEST_F(LoadedRegistryTest, SelectDefaultsChoosesTheLastSystemSplitterOfTheSubtype)
{
    EXPECT_TRUE(program->SelectDefaults());
    // Both nodes are system splitters; the last in the list wins.
    EXPECT_STREQ(program->GetSelectedGuidSetting()->GetValue(), DemuxText);
    EXPECT_STREQ(demux->GetVideoGuidSetting()->GetValue(), VdecText);
    EXPECT_STREQ(demux->GetAudioGuidSetting()->GetValue(), AdecText);

    IStreamSplitters* transport = list->GetTransportStream();
    transport->GetSelectedGuidSetting()->SetValue("untouched");
    EXPECT_FALSE(transport->SelectDefaults());
    EXPECT_STREQ(transport->GetSelectedGuidSetting()->GetValue(), "untouched");

    IStreamSplitters* mpeg1 = list->GetMpeg1Stream();
    mpeg1->GetSelectedGuidSetting()->SetValue(DemuxText);
    EXPECT_FALSE(mpeg1->SelectDefaults());
    EXPECT_STREQ(mpeg1->GetSelectedGuidSetting()->GetValue(), "");
}

TEST_F(LoadedRegistryTest, AddedDecodersAreNumberedByTheirPlace)
{
    demux->AddVideo(new CFilterIDName(Guid(UnknownText), "New"));
    ASSERT_EQ(demux->GetVideoCount(), 3);
    EXPECT_STREQ(demux->GetVideoAt(2)->GetName(), "3_New");

    SplitterFilterNode empty(Guid(DemuxText), StreamKindMpeg2Program, "x");
    empty.AddAudio(new CFilterIDName(Guid(AdecText), "A"));
    EXPECT_STREQ(empty.GetAudioAt(0)->GetName(), "1_A");
}

TEST_F(LoadedRegistryTest, SavedChoicesComeBackOnReload)
{
    ASSERT_TRUE(program->SelectAt(1));
    ASSERT_TRUE(demux->SelectVideoAt(1));
    ASSERT_TRUE(demux->SelectAudioAt(0));
    demux->AddAudio(new CFilterIDName(Guid(UnknownText), "Extra"));
    list->SaveAll();

    const std::string node = ProgramKey + "\\" + DemuxText;
    EXPECT_EQ(Text(ProgramKey, "SelectedSplitterGuid"), DemuxText);
    EXPECT_EQ(Text(ProgramKey, "StreamGuid"), "{E06D8022-DB46-11CF-B4D1-00805F6CBBEA}");
    EXPECT_EQ(Text(Root + "\\TransportStream", "StreamGuid"), "{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}");
    EXPECT_EQ(Text(Root + "\\Mpeg1Stream", "StreamGuid"), "{E436EB84-524F-11CE-9F53-0020AF0BA770}");
    EXPECT_EQ(Text(Root + "\\Mpeg4AsfStream", "StreamGuid"), "{E06D8022-DB46-11CF-B4D1-00805F6CBBEA}");
    EXPECT_EQ(Text(node, "VideoGuid"), VdecText);
    EXPECT_EQ(Text(node, "AudioGuid"), AdecText);
    EXPECT_EQ(Text(node + "\\Audio", "2_Extra"), UnknownText);

    program->SelectAt(0);
    list->ReloadAll();
    ASSERT_EQ(program->GetCount(), 2);
    ISplitterFilterNode* chosen = list->GetProgramSplitter();
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->GetSplitter()->GetName(), "Dmx");
    EXPECT_STREQ(chosen->GetSelectedVideo()->GetName(), "Vdec");
    EXPECT_EQ(chosen->GetAudioCount(), 2);
}

TEST_F(DecoderRegistryTest, OnlyAListBuiltToSaveWritesOnDestruction)
{
    PutSplitter(ProgramKey, DemuxText, "Dmx", {{"Vdec", VdecText}}, {});
    {
        StreamFilterList list(false, setting.get());
        list.GetProgramStream()->SelectAt(0);
    }
    EXPECT_EQ(Text(ProgramKey, "SelectedSplitterGuid"), std::nullopt);
    {
        StreamFilterList list(true, setting.get());
        list.GetProgramStream()->SelectAt(0);
    }
    EXPECT_EQ(Text(ProgramKey, "SelectedSplitterGuid"), DemuxText);
}

TEST_F(DecoderRegistryTest, ClearingASetDeletesTheKeyOfItsSubtype)
{
    PutSplitter(ProgramKey, DemuxText, "Dmx", {}, {});
    PutSplitter(Root + "\\Mpeg1Stream", Mpeg1SplitterText, "M1", {}, {});
    PutSplitter(Root + "\\Mpeg4AsfStream", DemuxText, "Asf", {}, {});
    StreamFilterList list(false, setting.get());
    ASSERT_EQ(list.GetMpeg4AsfStream()->GetCount(), 1);

    // The MPEG-4 ASF set carries the program subtype and so deletes the program stream's key.
    list.GetMpeg4AsfStream()->ClearAndDeleteKey();
    EXPECT_FALSE(KeyExists(ProgramKey));
    EXPECT_TRUE(KeyExists(Root + "\\Mpeg4AsfStream"));
    EXPECT_EQ(list.GetMpeg4AsfStream()->GetCount(), 0);
    EXPECT_STREQ(list.GetMpeg4AsfStream()->GetSelectedGuidSetting()->GetValue(), "");

    list.GetMpeg1Stream()->ClearAndDeleteKey();
    EXPECT_FALSE(KeyExists(Root + "\\Mpeg1Stream"));
    EXPECT_TRUE(KeyExists(Root + "\\TransportStream"));
}

TEST_F(DecoderRegistryTest, ValidityForAFormatNeedsACompleteChoiceOfItsStream)
{
    PutSplitter(ProgramKey, DemuxText, "Dmx", {{"Vdec", VdecText}}, {{"Adec", AdecText}});
    PutSplitter(Root + "\\Mpeg1Stream", Mpeg1SplitterText, "M1", {{"V", OtherVideoText}}, {{"A", AdecText}});
    StreamFilterList list(false, setting.get());

    for (int format : {0, 1, 3, 4, 5}) {
        EXPECT_FALSE(list.IsValidFor(format)) << format;
    }
    EXPECT_TRUE(list.IsValidFor(57));
    EXPECT_TRUE(list.IsValidFor(2));

    IStreamSplitters* program = list.GetProgramStream();
    program->SelectAt(0);
    program->GetAt(0)->SelectVideoAt(0);
    EXPECT_FALSE(list.IsValidFor(3)) << "the audio decoder is missing";
    program->GetAt(0)->SelectAudioAt(0);
    for (int format : {1, 3, 5}) {
        EXPECT_TRUE(list.IsValidFor(format)) << format;
    }
    EXPECT_FALSE(list.IsValidFor(0));

    IStreamSplitters* mpeg1 = list.GetMpeg1Stream();
    EXPECT_TRUE(mpeg1->SelectDefaults());
    EXPECT_TRUE(list.IsValidFor(0));
    EXPECT_TRUE(list.IsValidFor(4));
}

TEST_F(DecoderRegistryTest, CopyingTakesTheOtherListsChoicesForSharedSplitters)
{
    PutSplitter(ProgramKey, DemuxText, "Dmx", {{"Other", OtherVideoText}, {"Vdec", VdecText}}, {{"Adec", AdecText}});
    StreamFilterList source(false, setting.get());
    StreamFilterList target(false, setting.get());
    target.GetProgramStream()->AddNode(new SplitterFilterNode(Guid(SplitterText), StreamKindMpeg2Program, "x"));
    target.GetProgramStream()->GetAt(1)->GetVideoGuidSetting()->SetValue("own");

    source.GetProgramStream()->SelectAt(0);
    source.GetProgramStream()->GetAt(0)->SelectVideoAt(1);
    source.GetProgramStream()->GetAt(0)->SelectAudioAt(0);
    target.CopyFrom(&source);

    ISplitterFilterNode* chosen = target.GetProgramSplitter();
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen->GetVideoGuidSetting()->GetValue(), VdecText);
    EXPECT_STREQ(chosen->GetAudioGuidSetting()->GetValue(), AdecText);
    EXPECT_STREQ(target.GetProgramStream()->GetAt(1)->GetVideoGuidSetting()->GetValue(), "own");
}

}  // namespace
