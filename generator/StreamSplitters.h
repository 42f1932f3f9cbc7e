#pragma once
// The splitters of one stream kind and the one chosen, kept in the stream's
// registry key.

#include <memory>
#include <vector>

#include "SplitterFilterNode.h"

class IStreamSplitters {
public:
    // The node whose splitter is the chosen one; null when none is.
    virtual ISplitterFilterNode* GetSelectedNode() const = 0;
    // Appends the splitters found in the registry and reads the choice.
    virtual void Load() = 0;
    virtual void Save() = 0;
    virtual bool SelectAt(int index) = 0;
    // Chooses the first splitter whose CLSID text equals the upper-cased text.
    virtual bool SelectByGuid(const char* clsidText) = 0;
    virtual StringRegData* GetSelectedGuidSetting() = 0;
    virtual int GetCount() const = 0;
    // The index must be within the list.
    virtual ISplitterFilterNode* GetAt(int index) const = 0;
    // Deletes the stream's registry key and every node; nothing is chosen after.
    virtual void ClearAndDeleteKey() = 0;
    // Chooses the system's splitter of the stream and each node's preferred decoders.
    virtual bool SelectDefaults() = 0;
    // Takes ownership.
    virtual bool AddNode(ISplitterFilterNode* node) = 0;
    // The other set's choices, for the splitters both sets list.
    virtual void CopySelectionFrom(IStreamSplitters* other) = 0;

protected:
    // Owners delete a set through its concrete class.
    ~IStreamSplitters() = default;
};

class StreamSplitters : public IStreamSplitters {
public:
    StreamSplitters(const GUID& streamSubtype, StreamKind kind, const AnsiString& keyPath);
    StreamSplitters(const StreamSplitters&) = delete;
    StreamSplitters& operator=(const StreamSplitters&) = delete;

    ISplitterFilterNode* GetSelectedNode() const override;
    void Load() override;
    void Save() override;
    bool SelectAt(int index) override;
    bool SelectByGuid(const char* clsidText) override;
    StringRegData* GetSelectedGuidSetting() override;
    int GetCount() const override;
    ISplitterFilterNode* GetAt(int index) const override;
    void ClearAndDeleteKey() override;
    bool SelectDefaults() override;
    bool AddNode(ISplitterFilterNode* node) override;
    void CopySelectionFrom(IStreamSplitters* other) override;
    virtual ~StreamSplitters();

    // Deletes every node and loads again.
    void Reload();
    void DeleteNodes();
    // The splitter and decoder choice of a product setting (MPEG-2), and back.
    void ApplySetting(const ITavikSetting* setting);
    void StoreToSetting(ITavikSetting* setting) const;

private:
    struct NodeDeleter {
        void operator()(ISplitterFilterNode* node) const;
    };

    ISplitterFilterNode* FindNode(const GUID& splitter) const;

    std::vector<std::unique_ptr<ISplitterFilterNode, NodeDeleter>> nodes_;
    StringRegData selectedSplitterGuid_;
    AnsiString keyPath_;
    StringRegData streamGuid_;
    StreamKind kind_;
};
