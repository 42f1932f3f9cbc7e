#include "StreamSplitters.h"

#include <windows.h>

#include <vcl/Registry.h>

#include "DecoderRegistryKeys.h"
#include "GuidText.h"
#include "HKLM_RegDataRW.h"
#include "ITavikSetting.h"
#include "ParamId.h"

namespace {

// The key below the decoder registry's root that a stream of this subtype uses.
const char* StreamKeyName(const GUID& subtype)
{
    if (subtype == MEDIASUBTYPE_MPEG2_PROGRAM) {
        return "ProgramStream";
    }
    if (subtype == MEDIASUBTYPE_MPEG2_TRANSPORT) {
        return "TransportStream";
    }
    if (subtype == MEDIASUBTYPE_MPEG1System) {
        return "Mpeg1Stream";
    }
    return nullptr;
}

}  // namespace

void StreamSplitters::NodeDeleter::operator()(ISplitterFilterNode* node) const
{
    delete dynamic_cast<SplitterFilterNode*>(node);
}

StreamSplitters::StreamSplitters(const GUID& streamSubtype, StreamKind kind, const AnsiString& keyPath)
    : selectedSplitterGuid_("SelectedSplitterGuid", "Error"),
      keyPath_(keyPath),
      streamGuid_("StreamGuid", GuidToText(streamSubtype).c_str()),
      kind_(kind)
{
}

StreamSplitters::~StreamSplitters()
{
    DeleteNodes();
}

void StreamSplitters::DeleteNodes()
{
    nodes_.clear();
}

ISplitterFilterNode* StreamSplitters::FindNode(const GUID& splitter) const
{
    for (const auto& node : nodes_) {
        if (node->GetSplitter()->GetGuid() == splitter) {
            return node.get();
        }
    }
    return nullptr;
}

ISplitterFilterNode* StreamSplitters::GetSelectedNode() const
{
    GUID chosen;
    if (!ParseGuidText(selectedSplitterGuid_.GetValue(), &chosen)) {
        return nullptr;
    }
    return FindNode(chosen);
}

void StreamSplitters::Load()
{
    for (const AnsiString& name : ListSubkeyNames(keyPath_)) {
        GUID splitter;
        if (!ParseGuidText(name, &splitter)) {
            continue;
        }
        auto* node = new SplitterFilterNode(splitter, kind_, keyPath_ + "\\" + name);
        node->Load();
        AddNode(node);
    }
    HKLM_RegDataRW key(keyPath_.c_str(), 0);
    selectedSplitterGuid_.LoadFrom(&key);
    streamGuid_.LoadFrom(&key);
}

void StreamSplitters::Reload()
{
    DeleteNodes();
    Load();
}

void StreamSplitters::Save()
{
    {
        HKLM_RegDataRW key(keyPath_.c_str(), 0);
        selectedSplitterGuid_.SaveTo(&key);
        streamGuid_.SaveTo(&key);
    }
    for (const auto& node : nodes_) {
        node->Save();
    }
}

bool StreamSplitters::SelectAt(int index)
{
    if (index < 0 || index >= GetCount()) {
        return false;
    }
    const GUID splitter = nodes_[static_cast<size_t>(index)]->GetSplitter()->GetGuid();
    selectedSplitterGuid_.SetValue(GuidToText(splitter).c_str());
    return true;
}

bool StreamSplitters::SelectByGuid(const char* clsidText)
{
    const AnsiString wanted = UpperCase(clsidText != nullptr ? clsidText : "");
    for (const auto& node : nodes_) {
        const AnsiString text = GuidToText(node->GetSplitter()->GetGuid());
        if (text == wanted) {
            selectedSplitterGuid_.SetValue(text.c_str());
            return true;
        }
    }
    return false;
}

StringRegData* StreamSplitters::GetSelectedGuidSetting()
{
    return &selectedSplitterGuid_;
}

int StreamSplitters::GetCount() const
{
    return static_cast<int>(nodes_.size());
}

ISplitterFilterNode* StreamSplitters::GetAt(int index) const
{
    return nodes_.at(static_cast<size_t>(index)).get();
}

void StreamSplitters::ClearAndDeleteKey()
{
    GUID subtype = GUID_NULL;
    ParseGuidText(streamGuid_.GetValue(), &subtype);
    const char* streamKey = StreamKeyName(subtype);
    TRegistry registry;
    if (registry.OpenKey(AnsiString(SotwareDecoderKey) + "\\", true) && streamKey != nullptr) {
        registry.DeleteKey(streamKey);
    }
    DeleteNodes();
    selectedSplitterGuid_.SetValue("");
}

bool StreamSplitters::SelectDefaults()
{
    GUID subtype;
    if (!ParseGuidText(streamGuid_.GetValue(), &subtype)) {
        return false;
    }
    std::vector<GUID> systemSplitters;
    if (subtype == MEDIASUBTYPE_MPEG2_PROGRAM) {
        systemSplitters = {CLSID_Mpeg2Demultiplexer, CLSID_Mpeg2Splitter};
    } else if (subtype == MEDIASUBTYPE_MPEG1System) {
        systemSplitters = {CLSID_Mpeg1Splitter};
    } else {
        return false;
    }

    ISplitterFilterNode* chosen = nullptr;
    for (const auto& node : nodes_) {
        for (const GUID& splitter : systemSplitters) {
            if (node->GetSplitter()->GetGuid() == splitter) {
                chosen = node.get();  // the last one in the list wins
            }
        }
    }
    if (chosen == nullptr) {
        selectedSplitterGuid_.SetValue("");
        return false;
    }
    selectedSplitterGuid_.SetValue(GuidToText(chosen->GetSplitter()->GetGuid()).c_str());
    for (const auto& node : nodes_) {
        node->SelectDefaultVideo();
        node->SelectDefaultAudio();
    }
    return true;
}

bool StreamSplitters::AddNode(ISplitterFilterNode* node)
{
    nodes_.emplace_back(node);
    return true;
}

void StreamSplitters::CopySelectionFrom(IStreamSplitters* other)
{
    selectedSplitterGuid_.SetValue(other->GetSelectedGuidSetting()->GetValue());
    for (const auto& node : nodes_) {
        const GUID splitter = node->GetSplitter()->GetGuid();
        for (int i = 0; i < other->GetCount(); ++i) {
            ISplitterFilterNode* partner = other->GetAt(i);
            if (partner->GetSplitter()->GetGuid() == splitter) {
                node->GetVideoGuidSetting()->SetValue(partner->GetVideoGuidSetting()->GetValue());
                node->GetAudioGuidSetting()->SetValue(partner->GetAudioGuidSetting()->GetValue());
                break;
            }
        }
    }
}

void StreamSplitters::ApplySetting(const ITavikSetting* setting)
{
    GUID splitter;
    if (!ParseStoredClsid(setting->GetString(ParamId::Mpeg2Splitter), &splitter)) {
        return;
    }
    ISplitterFilterNode* node = FindNode(splitter);
    if (node == nullptr) {
        return;
    }
    SelectByGuid(GuidToText(splitter).c_str());
    node->ApplySetting(setting);
}

void StreamSplitters::StoreToSetting(ITavikSetting* setting) const
{
    if (const ISplitterFilterNode* node = GetSelectedNode()) {
        node->StoreToSetting(setting);
    }
}
