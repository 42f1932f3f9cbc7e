#include "SplitterFilterNode.h"

#include <cguid.h>

#include "DecoderRegistryKeys.h"
#include "GuidText.h"
#include "HKLM_RegDataRW.h"
#include "ITavikSetting.h"
#include "ParamId.h"

namespace {

const char UnknownSplitterName[] = "Unknown";

// name|CLSID text, as the product settings keep a filter.
AnsiString StoredFilterText(const ICFilterIDName& filter)
{
    return AnsiString(filter.GetName()) + "|" + GuidToText(filter.GetGuid());
}

}  // namespace

SplitterFilterNode::SplitterFilterNode(const GUID& splitter, StreamKind kind, const AnsiString& keyPath)
    : splitter_(splitter, UnknownSplitterName),
      keyPath_(keyPath),
      videoGuid_("VideoGuid", ""),
      audioGuid_("AudioGuid", ""),
      kind_(kind)
{
}

SplitterFilterNode::~SplitterFilterNode() = default;

StreamKind SplitterFilterNode::GetStreamKind() const
{
    return kind_;
}

bool SplitterFilterNode::SelectAt(const DecoderList& list, int index, StringRegData* choice)
{
    if (index < 0 || index >= static_cast<int>(list.size())) {
        return false;
    }
    choice->SetValue(GuidToText(list[static_cast<size_t>(index)]->GetGuid()).c_str());
    return true;
}

bool SplitterFilterNode::SelectByGuid(const DecoderList& list, const char* clsidText, StringRegData* choice)
{
    const AnsiString wanted = UpperCase(clsidText != nullptr ? clsidText : "");
    for (const auto& decoder : list) {
        const AnsiString text = GuidToText(decoder->GetGuid());
        if (text == wanted) {
            choice->SetValue(text.c_str());
            return true;
        }
    }
    return false;
}

ICFilterIDName* SplitterFilterNode::FindChosen(const DecoderList& list, const StringRegData& choice)
{
    GUID chosen;
    if (!ParseGuidText(choice.GetValue(), &chosen)) {
        return nullptr;
    }
    for (const auto& decoder : list) {
        if (decoder->GetGuid() == chosen) {
            return decoder.get();
        }
    }
    return nullptr;
}

bool SplitterFilterNode::SelectVideoAt(int index)
{
    return SelectAt(video_, index, &videoGuid_);
}

bool SplitterFilterNode::SelectAudioAt(int index)
{
    return SelectAt(audio_, index, &audioGuid_);
}

bool SplitterFilterNode::SelectVideoByGuid(const char* clsidText)
{
    return SelectByGuid(video_, clsidText, &videoGuid_);
}

bool SplitterFilterNode::SelectAudioByGuid(const char* clsidText)
{
    return SelectByGuid(audio_, clsidText, &audioGuid_);
}

ICFilterIDName* SplitterFilterNode::GetSelectedVideo() const
{
    return FindChosen(video_, videoGuid_);
}

ICFilterIDName* SplitterFilterNode::GetSelectedAudio() const
{
    return FindChosen(audio_, audioGuid_);
}

StringRegData* SplitterFilterNode::GetVideoGuidSetting()
{
    return &videoGuid_;
}

StringRegData* SplitterFilterNode::GetAudioGuidSetting()
{
    return &audioGuid_;
}

ICFilterIDName* SplitterFilterNode::GetSplitter()
{
    return &splitter_;
}

int SplitterFilterNode::GetSplitterClassCode() const
{
    return SplitterClassCode(splitter_.GetGuid());
}

const char* SplitterFilterNode::GetKeyPath() const
{
    return keyPath_.c_str();
}

int SplitterFilterNode::GetVideoCount() const
{
    return static_cast<int>(video_.size());
}

int SplitterFilterNode::GetAudioCount() const
{
    return static_cast<int>(audio_.size());
}

ICFilterIDName* SplitterFilterNode::GetVideoAt(int index) const
{
    return video_.at(static_cast<size_t>(index)).get();
}

ICFilterIDName* SplitterFilterNode::GetAudioAt(int index) const
{
    return audio_.at(static_cast<size_t>(index)).get();
}

void SplitterFilterNode::LoadDecoders(const AnsiString& keyPath, DecoderList* list)
{
    for (const auto& [name, text] : ListTextValues(keyPath)) {
        GUID clsid = GUID_NULL;
        ParseGuidText(text, &clsid);
        list->emplace_back(new CFilterIDName(clsid, name));
    }
}

void SplitterFilterNode::Load()
{
    video_.clear();
    audio_.clear();
    {
        HKLM_RegDataRW key(keyPath_.c_str(), 0);
        StringRegData splitterName("SplitterName", splitter_.GetName());
        StringRegData splitterGuid("SplitterGuid", GuidToText(splitter_.GetGuid()).c_str());
        splitterName.LoadFrom(&key);
        splitterGuid.LoadFrom(&key);
        videoGuid_.LoadFrom(&key);
        audioGuid_.LoadFrom(&key);

        GUID clsid = GUID_NULL;
        ParseGuidText(splitterGuid.GetValue(), &clsid);
        splitter_ = CFilterIDName(clsid, splitterName.GetValue());
    }
    LoadDecoders(keyPath_ + "\\Video", &video_);
    LoadDecoders(keyPath_ + "\\Audio", &audio_);
}

void SplitterFilterNode::SaveDecoders(const AnsiString& keyPath, const DecoderList& list)
{
    HKLM_RegDataRW key(keyPath.c_str(), 0);
    for (const auto& decoder : list) {
        key.WriteString(decoder->GetName(), GuidToText(decoder->GetGuid()).c_str());
    }
}

void SplitterFilterNode::Save()
{
    {
        HKLM_RegDataRW key(keyPath_.c_str(), 0);
        key.WriteString("SplitterName", splitter_.GetName());
        key.WriteString("SplitterGuid", GuidToText(splitter_.GetGuid()).c_str());
        videoGuid_.SaveTo(&key);
        audioGuid_.SaveTo(&key);
    }
    SaveDecoders(keyPath_ + "\\Video", video_);
    SaveDecoders(keyPath_ + "\\Audio", audio_);
}

bool SplitterFilterNode::SelectDefault(const DecoderList& list, const std::vector<GUID>* priority,
                                       StringRegData* choice)
{
    if (priority == nullptr) {
        return true;
    }
    for (const GUID& preferred : *priority) {
        for (const auto& decoder : list) {
            if (decoder->GetGuid() == preferred) {
                choice->SetValue(GuidToText(preferred).c_str());
                return true;
            }
        }
    }
    if (list.empty()) {
        choice->SetValue("");
        return false;
    }
    choice->SetValue(GuidToText(list.front()->GetGuid()).c_str());
    return true;
}

bool SplitterFilterNode::SelectDefaultVideo()
{
    return SelectDefault(video_, DefaultVideoDecoderPriority(splitter_.GetGuid()), &videoGuid_);
}

bool SplitterFilterNode::SelectDefaultAudio()
{
    return SelectDefault(audio_, DefaultAudioDecoderPriority(splitter_.GetGuid()), &audioGuid_);
}

bool SplitterFilterNode::IsComplete() const
{
    return GetSelectedVideo() != nullptr && GetSelectedAudio() != nullptr;
}

void SplitterFilterNode::AddNumbered(DecoderList* list, ICFilterIDName* decoder)
{
    const AnsiString name = IntToStr(static_cast<int64_t>(list->size()) + 1) + "_" + decoder->GetName();
    decoder->SetName(name.c_str());
    list->emplace_back(decoder);
}

void SplitterFilterNode::AddVideo(ICFilterIDName* decoder)
{
    AddNumbered(&video_, decoder);
}

void SplitterFilterNode::AddAudio(ICFilterIDName* decoder)
{
    AddNumbered(&audio_, decoder);
}

void SplitterFilterNode::ApplySetting(const ITavikSetting* setting)
{
    GUID clsid;
    if (!ParseStoredClsid(setting->GetString(ParamId::Mpeg2AudioDecoder), &clsid)) {
        return;
    }
    SelectAudioByGuid(GuidToText(clsid).c_str());
    if (!ParseStoredClsid(setting->GetString(ParamId::mpeg2VideoDecoderGuid), &clsid)) {
        return;
    }
    SelectVideoByGuid(GuidToText(clsid).c_str());
}

void SplitterFilterNode::StoreToSetting(ITavikSetting* setting) const
{
    setting->SetString(ParamId::Mpeg2Splitter, StoredFilterText(splitter_).c_str());
    if (const ICFilterIDName* video = GetSelectedVideo()) {
        setting->SetString(ParamId::mpeg2VideoDecoderGuid, StoredFilterText(*video).c_str());
    }
    if (const ICFilterIDName* audio = GetSelectedAudio()) {
        setting->SetString(ParamId::Mpeg2AudioDecoder, StoredFilterText(*audio).c_str());
    }
}
