// The "AV Decoder" tab: the splitter and the video and audio decoders that a
// product's playback uses for MPEG-2 program streams, chosen from the
// decoder registry view and kept in three settings as name|CLSID.

#include <cstring>

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>

#include "GuidText.h"
#include "ParamId.h"
#include "iniFileGenForm.h"

namespace {

// Builds the text that the three settings hold. LoadDecoderChoice takes it apart again with
// TextBeforeBar and TextAfterBar, so the order of the parts and the bar between them must stay.
AnsiString NameAndClsid(const ICFilterIDName* filter)
{
    return AnsiString(filter->GetName()) + "|" + GuidToText(filter->GetGuid());
}

// Compares the CLSID values and not the pointers, so two separate objects for the same filter
// count as equal. A GUID is 16 bytes without padding, which makes the byte comparison exact.
bool SameClsid(const ICFilterIDName* a, const ICFilterIDName* b)
{
    const GUID ga = a->GetGuid();
    const GUID gb = b->GetGuid();
    return std::memcmp(&ga, &gb, sizeof(GUID)) == 0;
}

// Lists the decoders with their CLSID texts and marks the chosen one.
void ListDecoders(QListWidget* list, int count, ICFilterIDName* (ISplitterFilterNode::*at)(int) const,
                  const ISplitterFilterNode* node, const ICFilterIDName* chosen)
{
    for (int i = 0; i < count; ++i) {
        const ICFilterIDName* decoder = (node->*at)(i);
        auto* item = new QListWidgetItem(decoder->GetName(), list);
        // The CLSID text is kept with the row, so that MarkClsid can find the decoder again
        // without asking the node.
        item->setData(Qt::UserRole, QString::fromStdString(GuidToText(decoder->GetGuid())));
        // The loop goes on after a match, so the last of several entries with the same CLSID ends
        // up marked. With no chosen decoder the list is filled and no row is marked here.
        if (chosen != nullptr && SameClsid(decoder, chosen)) {
            list->setCurrentRow(i);
        }
    }
}

// Marks the entry whose CLSID text is exactly the given one.
void MarkClsid(QListWidget* list, const AnsiString& clsidText)
{
    for (int i = 0; i < list->count(); ++i) {
        // The comparison is case-sensitive, so a stored CLSID has to be written the way GuidToText
        // writes it. Without a match the marked row stays as it was.
        if (list->item(i)->data(Qt::UserRole).toString().toStdString() == clsidText) {
            list->setCurrentRow(i);
            return;
        }
    }
}

}  // namespace

// Creates the widgets and connects them but checks no radio button. The constructor calls this
// before decoderView_ and installView_ exist, and a checked button would run a click handler that
// uses both.
void TiniGenForm::BuildDecoderTab()
{
    GroupBox4 = new QGroupBox("Stream Type", avDecoderTabSheet);
    GroupBox4->setObjectName("GroupBox4");
    GroupBox4->setGeometry(10, 10, 400, 400);
    const struct {
        QRadioButton* TiniGenForm::*button;
        const char* name;
        const char* caption;
        void (TiniGenForm::*click)(QObject*);
    } streams[] = {
        {&TiniGenForm::transportRadioButton, "transportRadioButton", "Transport Stream", &TiniGenForm::transportRadioButtonClick},
        {&TiniGenForm::programRadioButton, "programRadioButton", "Program Stream", &TiniGenForm::programRadioButtonClick},
        {&TiniGenForm::mpeg1RadioButton, "mpeg1RadioButton", "MPEG1", &TiniGenForm::mpeg1RadioButtonClick},
        {&TiniGenForm::mpeg4AsfRadioButton, "mpeg4AsfRadioButton", "MPEG4", &TiniGenForm::mpeg4AsfRadioButtonClick},
    };
    int index = 0;
    for (const auto& stream : streams) {
        auto* button = new QRadioButton(stream.caption, GroupBox4);
        button->setObjectName(stream.name);
        // Two buttons to a row: index 3 gives column 1 and row 1, which is x 200 and y 42.
        button->setGeometry(10 + (index % 2) * 190, 20 + (index / 2) * 22, 180, 20);
        ++index;
        this->*stream.button = button;
        // Changing the stream type toggles two buttons, the one that goes off and the one that
        // goes on, and only the latter may act. The member pointer is captured by value because
        // the table ends with this method.
        connect(button, &QRadioButton::toggled, this, [this, button, click = stream.click](bool checked) {
            if (checked) {
                (this->*click)(button);
            }
        });
    }
    auto* splitterLabel = new QLabel("Splitter", GroupBox4);
    splitterLabel->setGeometry(10, 70, 200, 16);
    splitterListBox = new QListWidget(GroupBox4);
    splitterListBox->setObjectName("splitterListBox");
    splitterListBox->setGeometry(10, 90, 380, 300);

    const auto makeDecoderList = [this](const char* name, const char* label, int left) {
        auto* caption = new QLabel(label, avDecoderTabSheet);
        caption->setGeometry(left, 10, 200, 16);
        auto* list = new QListWidget(avDecoderTabSheet);
        list->setObjectName(name);
        list->setGeometry(left, 30, 380, 380);
        return list;
    };
    videoListBox = makeDecoderList("videoListBox", "Video Decoder", 430);
    audioListBox = makeDecoderList("audioListBox", "Audio Decoder", 830);

    // itemClicked comes from the user's clicks and not from setCurrentRow, so filling and marking
    // the lists does not store a choice.
    connect(splitterListBox, &QListWidget::itemClicked, this, [this] { splitterListBoxClick(splitterListBox); });
    connect(videoListBox, &QListWidget::itemClicked, this, [this] { videoListBoxClick(videoListBox); });
    connect(audioListBox, &QListWidget::itemClicked, this, [this] { audioListBoxClick(audioListBox); });
}

// Goes back to the program stream and refills only what is out of date: all three lists if the
// stream set differs from the listed one, the two decoder lists if just the node differs.
void TiniGenForm::RefreshDecoderLists()
{
    shownStreamSet_ = decoderView_->GetProgramStream();
    // If another stream type was checked, this runs programRadioButtonClick, which also stores the
    // program stream's choice in installView_. If the button was checked already, nothing is
    // signalled.
    programRadioButton->setChecked(true);

    if (listedStreamSet_ != shownStreamSet_) {
        splitterListBox->clear();
        videoListBox->clear();
        audioListBox->clear();
        listedStreamSet_ = shownStreamSet_;
        currentNode_ = shownStreamSet_->GetSelectedNode();
        for (int i = 0; i < shownStreamSet_->GetCount(); ++i) {
            ISplitterFilterNode* node = shownStreamSet_->GetAt(i);
            splitterListBox->addItem(node->GetSplitter()->GetName());
            if (node == currentNode_) {
                splitterListBox->setCurrentRow(i);
            }
        }
        // The decoder lists were just emptied, so they must be filled below even if the node is
        // the one listed before.
        listedNode_ = nullptr;
    }
    if (currentNode_ == nullptr || listedNode_ == currentNode_) {
        return;
    }
    listedNode_ = currentNode_;
    videoListBox->clear();
    audioListBox->clear();
    selectedVideo_ = currentNode_->GetSelectedVideo();
    selectedAudio_ = currentNode_->GetSelectedAudio();
    ListDecoders(videoListBox, currentNode_->GetVideoCount(), &ISplitterFilterNode::GetVideoAt, currentNode_,
                 selectedVideo_);
    ListDecoders(audioListBox, currentNode_->GetAudioCount(), &ISplitterFilterNode::GetAudioAt, currentNode_,
                 selectedAudio_);
}

// Carries the three settings into the stream set and its node. The splitter comes first, because
// the video and audio decoders are looked up in the node that it selects.
void TiniGenForm::LoadDecoderChoice()
{
    const AnsiString splitter = TextAfterBar(installView_->GetString(ParamId::Mpeg2Splitter));
    if (shownStreamSet_->SelectByGuid(splitter.c_str())) {
        // The selection may have moved to another node, and clearing this makes the next
        // RefreshDecoderLists rebuild all three lists.
        listedStreamSet_ = nullptr;
        currentNode_ = shownStreamSet_->GetSelectedNode();
    } else {
        currentNode_ = shownStreamSet_->GetSelectedNode();
        if (currentNode_ != nullptr) {
            // The stored splitter was not found, so the setting takes the one that is selected
            // instead. With no selected node it keeps its old text.
            installView_->SetString(ParamId::Mpeg2Splitter, NameAndClsid(currentNode_->GetSplitter()));
        }
    }

    const AnsiString video = installView_->GetString(ParamId::mpeg2VideoDecoderGuid);
    const AnsiString videoClsid = TextAfterBar(video);
    // The node is tested before it is used, and a setting without a name before the bar is not
    // looked up at all. A decoder that is not found leaves both the setting and the selection
    // alone.
    if (!TextBeforeBar(video).empty() && currentNode_ != nullptr &&
        currentNode_->SelectVideoByGuid(videoClsid.c_str())) {
        MarkClsid(videoListBox, videoClsid);
    }
    const AnsiString audio = installView_->GetString(ParamId::Mpeg2AudioDecoder);
    const AnsiString audioClsid = TextAfterBar(audio);
    if (!TextBeforeBar(audio).empty() && currentNode_ != nullptr &&
        currentNode_->SelectAudioByGuid(audioClsid.c_str())) {
        MarkClsid(audioListBox, audioClsid);
    }
}

// Writes the selection of the shown stream set into installView_, from where the generated files
// and the handed-back setting take it. Program and transport streams share the same three
// settings, so the one stored last stays.
void TiniGenForm::StoreDecoderChoice()
{
    currentNode_ = shownStreamSet_->GetSelectedNode();
    if (currentNode_ == nullptr) {
        return;
    }
    // Only MPEG-2 program and transport streams have settings.
    const StreamKind kind = currentNode_->GetStreamKind();
    if (kind != StreamKindMpeg2Program && kind != StreamKindMpeg2Transport) {
        return;
    }
    installView_->SetString(ParamId::Mpeg2Splitter, NameAndClsid(currentNode_->GetSplitter()));
    selectedVideo_ = currentNode_->GetSelectedVideo();
    // A node without a selected decoder leaves the earlier setting text in place instead of
    // emptying it. The audio decoder below is treated alike.
    if (selectedVideo_ != nullptr) {
        installView_->SetString(ParamId::mpeg2VideoDecoderGuid, NameAndClsid(selectedVideo_));
    }
    selectedAudio_ = currentNode_->GetSelectedAudio();
    if (selectedAudio_ != nullptr) {
        installView_->SetString(ParamId::Mpeg2AudioDecoder, NameAndClsid(selectedAudio_));
    }
}

void TiniGenForm::programRadioButtonClick(QObject*)
{
    // The set has to be switched before storing, since StoreDecoderChoice reads the selected node
    // from shownStreamSet_. The other three stream handlers follow the same order.
    shownStreamSet_ = decoderView_->GetProgramStream();
    StoreDecoderChoice();
}

void TiniGenForm::mpeg4AsfRadioButtonClick(QObject*)
{
    shownStreamSet_ = decoderView_->GetMpeg4AsfStream();
    StoreDecoderChoice();
}

void TiniGenForm::transportRadioButtonClick(QObject*)
{
    shownStreamSet_ = decoderView_->GetTransportStream();
    StoreDecoderChoice();
}

void TiniGenForm::mpeg1RadioButtonClick(QObject*)
{
    shownStreamSet_ = decoderView_->GetMpeg1Stream();
    StoreDecoderChoice();
}

void TiniGenForm::splitterListBoxClick(QObject*)
{
    shownStreamSet_->SelectAt(splitterListBox->currentRow());
    currentNode_ = shownStreamSet_->GetSelectedNode();
    StoreDecoderChoice();
}

void TiniGenForm::videoListBoxClick(QObject*)
{
    if (currentNode_ != nullptr) {
        // The row number serves as the decoder's index in the node, which holds because
        // ListDecoders adds the rows in index order to an emptied list.
        currentNode_->SelectVideoAt(videoListBox->currentRow());
        selectedVideo_ = currentNode_->GetSelectedVideo();
    }
    StoreDecoderChoice();
}

void TiniGenForm::audioListBoxClick(QObject*)
{
    if (currentNode_ != nullptr) {
        currentNode_->SelectAudioAt(audioListBox->currentRow());
        selectedAudio_ = currentNode_->GetSelectedAudio();
    }
    StoreDecoderChoice();
}
