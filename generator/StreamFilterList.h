#pragma once
// The decoder registry: the splitters and decoders of four kinds of MPEG
// stream, kept below HKEY_CURRENT_USER, with the MPEG-2 program stream's
// choice mirrored into a product setting.

#include "StreamSplitters.h"

class IStreamFilterList {
public:
    virtual IStreamSplitters* GetProgramStream() = 0;
    virtual IStreamSplitters* GetMpeg4AsfStream() = 0;
    virtual IStreamSplitters* GetTransportStream() = 0;
    virtual IStreamSplitters* GetMpeg1Stream() = 0;
    virtual ISplitterFilterNode* GetProgramSplitter() const = 0;
    virtual ISplitterFilterNode* GetTransportSplitter() const = 0;
    virtual ISplitterFilterNode* GetMpeg1Splitter() const = 0;
    virtual ISplitterFilterNode* GetMpeg4AsfSplitter() const = 0;
    virtual void SaveAll() = 0;
    // Whether the chosen filters can serve a recording format.
    virtual bool IsValidFor(int formatCode) const = 0;
    virtual void CopyFrom(IStreamFilterList* other) = 0;
    virtual void ReloadAll() = 0;
    // The program stream's choice from a product setting, and back.
    virtual void ApplySetting(const ITavikSetting* setting) = 0;
    virtual void StoreToSetting(ITavikSetting* setting) const = 0;

protected:
    // Owners delete the list through its concrete class.
    ~IStreamFilterList() = default;
};

class StreamFilterList : public IStreamFilterList {
public:
    // Loads the registry; a user without a decoder registry gets the
    // setting's choice written first. With saveOnDestroy the destructor
    // writes everything back.
    StreamFilterList(bool saveOnDestroy, const ITavikSetting* setting);
    StreamFilterList(const StreamFilterList&) = delete;
    StreamFilterList& operator=(const StreamFilterList&) = delete;

    IStreamSplitters* GetProgramStream() override;
    IStreamSplitters* GetMpeg4AsfStream() override;
    IStreamSplitters* GetTransportStream() override;
    IStreamSplitters* GetMpeg1Stream() override;
    ISplitterFilterNode* GetProgramSplitter() const override;
    ISplitterFilterNode* GetTransportSplitter() const override;
    ISplitterFilterNode* GetMpeg1Splitter() const override;
    ISplitterFilterNode* GetMpeg4AsfSplitter() const override;
    void SaveAll() override;
    bool IsValidFor(int formatCode) const override;
    void CopyFrom(IStreamFilterList* other) override;
    void ReloadAll() override;
    void ApplySetting(const ITavikSetting* setting) override;
    void StoreToSetting(ITavikSetting* setting) const override;
    virtual ~StreamFilterList();

private:
    // Writes the setting's splitter and decoders as the program stream's only choice.
    static void SeedFromSetting(const ITavikSetting* setting);

    StreamSplitters program_;
    StreamSplitters mpeg4Asf_;
    StreamSplitters transport_;
    StreamSplitters mpeg1_;
    bool saveOnDestroy_;
};
