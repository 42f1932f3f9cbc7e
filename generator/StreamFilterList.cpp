#include "StreamFilterList.h"

#include <windows.h>

#include <vcl/Registry.h>

#include "DecoderRegistryKeys.h"
#include "GuidText.h"
#include "HKLM_RegDataRW.h"
#include "ITavikSetting.h"
#include "ParamId.h"

namespace {

AnsiString StreamKeyPath(const char* streamKey)
{
    return AnsiString(SotwareDecoderKey) + "\\" + streamKey;
}

bool DecoderRegistryExists()
{
    TRegistry registry(KEY_READ);
    return registry.OpenKeyReadOnly(SotwareDecoderKey);
}

// The stream set is chosen with a complete splitter node.
bool HasCompleteChoice(const IStreamSplitters& set)
{
    const ISplitterFilterNode* node = set.GetSelectedNode();
    return node != nullptr && node->IsComplete();
}

}  // namespace

StreamFilterList::StreamFilterList(bool saveOnDestroy, const ITavikSetting* setting)
    : program_(MEDIASUBTYPE_MPEG2_PROGRAM, StreamKindMpeg2Program, StreamKeyPath("ProgramStream")),
      mpeg4Asf_(MEDIASUBTYPE_MPEG2_PROGRAM, StreamKindMpeg4Asf, StreamKeyPath("Mpeg4AsfStream")),
      transport_(MEDIASUBTYPE_MPEG2_TRANSPORT, StreamKindMpeg2Transport, StreamKeyPath("TransportStream")),
      mpeg1_(MEDIASUBTYPE_MPEG1System, StreamKindMpeg1, StreamKeyPath("Mpeg1Stream")),
      saveOnDestroy_(saveOnDestroy)
{
    if (!DecoderRegistryExists() && setting != nullptr) {
        SeedFromSetting(setting);
    }
    ReloadAll();
    if (setting != nullptr) {
        ApplySetting(setting);
    }
}

StreamFilterList::~StreamFilterList()
{
    if (saveOnDestroy_) {
        SaveAll();
    }
}

void StreamFilterList::SeedFromSetting(const ITavikSetting* setting)
{
    const AnsiString splitter = setting->GetString(ParamId::Mpeg2Splitter);
    const AnsiString video = setting->GetString(ParamId::mpeg2VideoDecoderGuid);
    const AnsiString audio = setting->GetString(ParamId::Mpeg2AudioDecoder);
    if (splitter.empty() || video.empty() || audio.empty()) {
        return;
    }
    // The splitter's CLSID text names a key: it must stay one key below the stream's.
    const AnsiString splitterGuid = TextAfterBar(splitter);
    if (splitterGuid.empty() || splitterGuid.find('\\') != AnsiString::npos) {
        return;
    }
    const AnsiString programKey = StreamKeyPath("ProgramStream");
    const AnsiString nodeKey = programKey + "\\" + splitterGuid;

    HKLM_RegDataRW(programKey.c_str(), 0).WriteString("SelectedSplitterGuid", splitterGuid.c_str());
    {
        HKLM_RegDataRW node(nodeKey.c_str(), 0);
        node.WriteString("SplitterGuid", splitterGuid.c_str());
        node.WriteString("SplitterName", TextBeforeBar(splitter).c_str());
        node.WriteString("VideoGuid", TextAfterBar(video).c_str());
        node.WriteString("AudioGuid", TextAfterBar(audio).c_str());
    }
    HKLM_RegDataRW((nodeKey + "\\Video").c_str(), 0)
        .WriteString(TextBeforeBar(video).c_str(), TextAfterBar(video).c_str());
    HKLM_RegDataRW((nodeKey + "\\Audio").c_str(), 0)
        .WriteString(TextBeforeBar(audio).c_str(), TextAfterBar(audio).c_str());
}

IStreamSplitters* StreamFilterList::GetProgramStream()
{
    return &program_;
}

IStreamSplitters* StreamFilterList::GetMpeg4AsfStream()
{
    return &mpeg4Asf_;
}

IStreamSplitters* StreamFilterList::GetTransportStream()
{
    return &transport_;
}

IStreamSplitters* StreamFilterList::GetMpeg1Stream()
{
    return &mpeg1_;
}

ISplitterFilterNode* StreamFilterList::GetProgramSplitter() const
{
    return program_.GetSelectedNode();
}

ISplitterFilterNode* StreamFilterList::GetTransportSplitter() const
{
    return transport_.GetSelectedNode();
}

ISplitterFilterNode* StreamFilterList::GetMpeg1Splitter() const
{
    return mpeg1_.GetSelectedNode();
}

ISplitterFilterNode* StreamFilterList::GetMpeg4AsfSplitter() const
{
    return mpeg4Asf_.GetSelectedNode();
}

void StreamFilterList::SaveAll()
{
    program_.Save();
    transport_.Save();
    mpeg1_.Save();
    mpeg4Asf_.Save();
}

bool StreamFilterList::IsValidFor(int formatCode) const
{
    switch (formatCode) {
    case 0:
    case 4:
        return HasCompleteChoice(mpeg1_);
    case 1:
    case 3:
    case 5:
        return HasCompleteChoice(program_);
    default:
        return true;
    }
}

void StreamFilterList::CopyFrom(IStreamFilterList* other)
{
    program_.CopySelectionFrom(other->GetProgramStream());
    transport_.CopySelectionFrom(other->GetTransportStream());
    mpeg1_.CopySelectionFrom(other->GetMpeg1Stream());
    mpeg4Asf_.CopySelectionFrom(other->GetMpeg4AsfStream());
}

void StreamFilterList::ReloadAll()
{
    program_.Reload();
    transport_.Reload();
    mpeg1_.Reload();
    mpeg4Asf_.Reload();
}

void StreamFilterList::ApplySetting(const ITavikSetting* setting)
{
    program_.ApplySetting(setting);
}

void StreamFilterList::StoreToSetting(ITavikSetting* setting) const
{
    program_.StoreToSetting(setting);
}
