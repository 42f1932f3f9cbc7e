#pragma once
// The tuner catalogue: every tuner model with its device object, listed by
// maker, kind and TV standard.

#include <map>
#include <memory>

#include "ITunerDevice.h"
#include "SettingString.h"

class ITunerDataBase {
public:
    // Key: brand code, text: the maker's name.
    virtual SettingString* GetBrandList() = 0;
    // The models of a brand (-1: every brand) that receive the standard; key
    // model id, text model name. Refilled by every call.
    virtual SettingString* GetTunersOfBrand(TunerBrandCode brand, TvStandardCode standard) = 0;
    virtual SettingString* GetTunersOfKind(TunerKind kind, TvStandardCode standard) = 0;
    // The preferred model of the kind for the standard; -1 when none fits.
    virtual int32_t GetDefaultTuner(TunerKind kind, TvStandardCode standard) = 0;
    // Null when no model has the id.
    virtual SettingString* GetStandardsOf(int32_t modelId) = 0;
    // Every standard of every model, by name.
    virtual SettingString* GetStandardList() = 0;
    virtual ITunerDevice* FindTuner(int32_t modelId) = 0;
    // The model a product carries for the standard; the brand follows the model chosen.
    virtual bool PickTunerForDevice(int deviceId, TvStandardCode standard, TunerBrandCode* brand,
                                    int32_t* modelId) = 0;
    // Appends every model: key model id, text model name, in ascending id.
    virtual void FillTunerList(SettingString* list) = 0;

protected:
    // Owners delete the catalogue through its concrete class.
    ~ITunerDataBase() = default;
};

class GTuner_Db : public ITunerDataBase {
public:
    GTuner_Db();
    GTuner_Db(const GTuner_Db&) = delete;
    GTuner_Db& operator=(const GTuner_Db&) = delete;

    SettingString* GetBrandList() override;
    SettingString* GetTunersOfBrand(TunerBrandCode brand, TvStandardCode standard) override;
    SettingString* GetTunersOfKind(TunerKind kind, TvStandardCode standard) override;
    int32_t GetDefaultTuner(TunerKind kind, TvStandardCode standard) override;
    SettingString* GetStandardsOf(int32_t modelId) override;
    SettingString* GetStandardList() override;
    ITunerDevice* FindTuner(int32_t modelId) override;
    bool PickTunerForDevice(int deviceId, TvStandardCode standard, TunerBrandCode* brand, int32_t* modelId) override;
    void FillTunerList(SettingString* list) override;
    virtual ~GTuner_Db();

private:
    void BuildStandardList();
    void BuildBrandList();

    SettingString brandList_;
    SettingString brandQuery_;
    SettingString kindQuery_;
    SettingString standardList_;
    std::map<int32_t, std::unique_ptr<TunerDeviceBase>> models_;
};
