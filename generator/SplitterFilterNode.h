#pragma once
// One splitter of a stream set with the video and audio decoders listed for
// it and the decoders chosen, kept in the splitter's registry key.

#include <memory>
#include <vector>

#include "DecoderDefaults.h"
#include "FilterIDName.h"
#include "StringRegData.h"

class ITavikSetting;

class ISplitterFilterNode {
public:
    virtual StreamKind GetStreamKind() const = 0;
    // False for an index outside the list; else that decoder is chosen.
    virtual bool SelectVideoAt(int index) = 0;
    virtual bool SelectAudioAt(int index) = 0;
    // Chooses the first decoder whose CLSID text equals the upper-cased text.
    virtual bool SelectVideoByGuid(const char* clsidText) = 0;
    virtual bool SelectAudioByGuid(const char* clsidText) = 0;
    // The chosen decoder; null when the choice names no decoder of the list.
    virtual ICFilterIDName* GetSelectedVideo() const = 0;
    virtual ICFilterIDName* GetSelectedAudio() const = 0;
    virtual StringRegData* GetVideoGuidSetting() = 0;
    virtual StringRegData* GetAudioGuidSetting() = 0;
    virtual ICFilterIDName* GetSplitter() = 0;
    virtual int GetSplitterClassCode() const = 0;
    virtual const char* GetKeyPath() const = 0;
    virtual int GetVideoCount() const = 0;
    virtual int GetAudioCount() const = 0;
    // The index must be within the list.
    virtual ICFilterIDName* GetVideoAt(int index) const = 0;
    virtual ICFilterIDName* GetAudioAt(int index) const = 0;
    virtual void Load() = 0;
    virtual void Save() = 0;
    virtual bool SelectDefaultVideo() = 0;
    virtual bool SelectDefaultAudio() = 0;
    // Both a video and an audio decoder are chosen.
    virtual bool IsComplete() const = 0;
    // Takes ownership; the decoder's name gets its place in the list as prefix ("3_name").
    virtual void AddVideo(ICFilterIDName* decoder) = 0;
    virtual void AddAudio(ICFilterIDName* decoder) = 0;
    // The decoder choice of a product setting (MPEG-2 decoders), and back.
    virtual void ApplySetting(const ITavikSetting* setting) = 0;
    virtual void StoreToSetting(ITavikSetting* setting) const = 0;

protected:
    // Owners delete a node through its concrete class.
    ~ISplitterFilterNode() = default;
};

class SplitterFilterNode : public ISplitterFilterNode {
public:
    SplitterFilterNode(const GUID& splitter, StreamKind kind, const AnsiString& keyPath);

    StreamKind GetStreamKind() const override;
    bool SelectVideoAt(int index) override;
    bool SelectAudioAt(int index) override;
    bool SelectVideoByGuid(const char* clsidText) override;
    bool SelectAudioByGuid(const char* clsidText) override;
    ICFilterIDName* GetSelectedVideo() const override;
    ICFilterIDName* GetSelectedAudio() const override;
    StringRegData* GetVideoGuidSetting() override;
    StringRegData* GetAudioGuidSetting() override;
    ICFilterIDName* GetSplitter() override;
    int GetSplitterClassCode() const override;
    const char* GetKeyPath() const override;
    int GetVideoCount() const override;
    int GetAudioCount() const override;
    ICFilterIDName* GetVideoAt(int index) const override;
    ICFilterIDName* GetAudioAt(int index) const override;
    void Load() override;
    void Save() override;
    bool SelectDefaultVideo() override;
    bool SelectDefaultAudio() override;
    bool IsComplete() const override;
    void AddVideo(ICFilterIDName* decoder) override;
    void AddAudio(ICFilterIDName* decoder) override;
    void ApplySetting(const ITavikSetting* setting) override;
    void StoreToSetting(ITavikSetting* setting) const override;
    virtual ~SplitterFilterNode();

private:
    using DecoderList = std::vector<std::unique_ptr<ICFilterIDName, FilterIDNameDeleter>>;

    static bool SelectAt(const DecoderList& list, int index, StringRegData* choice);
    static bool SelectByGuid(const DecoderList& list, const char* clsidText, StringRegData* choice);
    static ICFilterIDName* FindChosen(const DecoderList& list, const StringRegData& choice);
    static void AddNumbered(DecoderList* list, ICFilterIDName* decoder);
    bool SelectDefault(const DecoderList& list, const std::vector<GUID>* priority, StringRegData* choice);
    static void LoadDecoders(const AnsiString& keyPath, DecoderList* list);
    static void SaveDecoders(const AnsiString& keyPath, const DecoderList& list);

    DecoderList video_;
    DecoderList audio_;
    CFilterIDName splitter_;
    AnsiString keyPath_;
    StringRegData videoGuid_;
    StringRegData audioGuid_;
    StreamKind kind_;
};
