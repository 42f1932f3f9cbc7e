#include "GTuner_Db.h"

#include <windows.h>

#include <string>
#include <vector>

#include "MaxLinearTuner.h"
#include "MicroTuneTuner.h"
#include "PhilipsTuner.h"
#include "SonyTuner.h"
#include "XceiveTuner.h"

namespace {

// The device class that programs a model of this kind.
std::unique_ptr<TunerDeviceBase> CreateTunerDevice(const TunerModelRecord* record)
{
    switch (record->kind) {
    case TunerKindDoubleConversion:
        return std::make_unique<SonyTuner>(record);
    case TunerKindXceive:
        return std::make_unique<XceiveTuner>(record);
    case TunerKindMicroTune:
        return std::make_unique<MicroTuneTuner>(record);
    case TunerKindMaxLinear:
        return std::make_unique<MaxLinearTuner>(record);
    default:
        return std::make_unique<PhilipsTuner>(record);
    }
}

struct KindPreference {
    TunerKind kind;
    std::vector<int32_t> models;  // first preferred
};

const std::vector<KindPreference>& DefaultTunerPreferences()
{
    static const std::vector<KindPreference> preferences = {
        {TunerKindPll, {1256, 1246, 1216, 1236}},
        {TunerKindPllIfDemodAux, {12363, 21166, 21168, 123631, 211661}},
        {TunerKindPllIfDemod100, {21164}},
        {TunerKindPllIfDemod1000, {21160}},
        {TunerKindPllIfDemod, {12365, 12865, 21167, 123652, 211672}},
        {TunerKindXceive, {2028, 3028, 5000}},
        {TunerKindMicroTune, {2060, 2266}},
        {TunerKindTda18211, {18211}},
        {TunerKindMaxLinear, {5003}},
    };
    return preferences;
}

// Whether a model may serve a product, by the product's device id.
bool IsCandidateFor(int deviceId, const ITunerDevice& model)
{
    const int32_t id = model.GetId();
    const TunerKind kind = model.GetKind();
    switch (deviceId) {
    case 235:
        return kind == TunerKindPllIfDemodAux || kind == TunerKindPllIfDemod;
    case 459:
        return id == 5003;
    case 481:
        return id == 2060;
    case 420:
        return id == 18211;
    case 759:
        return kind == TunerKindPllIfDemodAux;
    case 842:
    case 536:
    case 846:
        return id == 2028 || id == 3028 || id == 5000;
    case 926:
        return id == 2266;
    default:
        return kind == TunerKindPll;
    }
}

}  // namespace

GTuner_Db::GTuner_Db()
    : brandList_("TunerBrands", 0),
      brandQuery_("TunersOfBrand", 0),
      kindQuery_("TunersOfKind", 0),
      standardList_("TvStandards", static_cast<int>(NTSC_M))
{
    for (const TunerModelRecord& record : TunerModelRecords()) {
        models_[record.id] = CreateTunerDevice(&record);
    }
    BuildStandardList();
    BuildBrandList();
}

GTuner_Db::~GTuner_Db() = default;

void GTuner_Db::BuildStandardList()
{
    std::map<std::string, int> byName;
    for (const auto& [id, model] : models_) {
        SettingString* standards = model->GetStandards();
        for (int i = 0; i < standards->GetCount(); ++i) {
            byName.emplace(standards->GetNameAt(i), standards->GetKeyAt(i));
        }
    }
    standardList_.Clear();
    for (const auto& [name, code] : byName) {
        standardList_.Add(code, TvStandardName(static_cast<TvStandardCode>(code)), 0, 1);
    }
}

void GTuner_Db::BuildBrandList()
{
    brandList_.Clear();
    for (const auto& [id, model] : models_) {
        const TunerBrandCode brand = model->GetBrand();
        const char* name = TunerBrandName(brand);
        if (name != nullptr && !brandList_.HasKey(brand)) {
            brandList_.Add(brand, name, 0, 1);
        }
    }
}

SettingString* GTuner_Db::GetBrandList()
{
    return &brandList_;
}

SettingString* GTuner_Db::GetTunersOfBrand(TunerBrandCode brand, TvStandardCode standard)
{
    brandQuery_.Clear();
    for (const auto& [id, model] : models_) {
        if ((brand == -1 || model->GetBrand() == brand) && model->SupportsStandard(standard)) {
            brandQuery_.Add(id, model->GetName(), 0, 1);
        }
    }
    return &brandQuery_;
}

SettingString* GTuner_Db::GetTunersOfKind(TunerKind kind, TvStandardCode standard)
{
    kindQuery_.Clear();
    for (const auto& [id, model] : models_) {
        if (model->GetKind() == kind && model->SupportsStandard(standard)) {
            kindQuery_.Add(id, model->GetName(), 0, 1);
        }
    }
    return &kindQuery_;
}

int32_t GTuner_Db::GetDefaultTuner(TunerKind kind, TvStandardCode standard)
{
    const SettingString* fitting = GetTunersOfKind(kind, standard);
    for (const KindPreference& preference : DefaultTunerPreferences()) {
        if (preference.kind != kind) {
            continue;
        }
        for (int32_t model : preference.models) {
            if (fitting->HasKey(model)) {
                return model;
            }
        }
        MessageBoxA(nullptr, "** Country tuner system not match hardware tuner system **", "Warn",
                    MB_OK | MB_ICONWARNING | MB_SYSTEMMODAL | MB_SETFOREGROUND | MB_TOPMOST);
        return -1;
    }
    return -1;
}

SettingString* GTuner_Db::GetStandardsOf(int32_t modelId)
{
    ITunerDevice* model = FindTuner(modelId);
    return model != nullptr ? model->GetStandards() : nullptr;
}

SettingString* GTuner_Db::GetStandardList()
{
    return &standardList_;
}

ITunerDevice* GTuner_Db::FindTuner(int32_t modelId)
{
    const auto found = models_.find(modelId);
    return found != models_.end() ? found->second.get() : nullptr;
}

bool GTuner_Db::PickTunerForDevice(int deviceId, TvStandardCode standard, TunerBrandCode* brand, int32_t* modelId)
{
    const SettingString* list = GetTunersOfBrand(*brand, standard);
    ITunerDevice* chosen = nullptr;
    for (int i = 0; i < list->GetCount() && chosen == nullptr; ++i) {
        ITunerDevice* model = FindTuner(list->GetKeyAt(i));
        if (IsCandidateFor(deviceId, *model) && model->SupportsStandard(standard)) {
            chosen = model;
        }
    }
    if (chosen == nullptr && list->GetCount() > 0) {
        ITunerDevice* first = FindTuner(list->GetKeyAt(0));
        if (first->SupportsStandard(standard)) {
            chosen = first;
        }
    }
    if (chosen == nullptr) {
        return false;
    }
    *modelId = chosen->GetId();
    if (chosen->GetBrand() != *brand) {
        *brand = chosen->GetBrand();
    }
    return true;
}

void GTuner_Db::FillTunerList(SettingString* list)
{
    for (const auto& [id, model] : models_) {
        list->Add(id, model->GetName(), 0, 1);
    }
}
