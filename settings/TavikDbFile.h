#pragma once
// The settings generator's database of every product's named settings. It
// loads the products of the current user's registry product list, the
// archive qSettingDb._bin beside the program and a default for every
// built-in product that neither holds; it saves everything to the archive.
//
// The archive is a password-protected ZIP file whose member qSettingDb.ini
// holds one section per setting. It is read and written in memory: no
// decrypted copy reaches the disk.

#include <map>
#include <memory>
#include <string>

#include <vcl/Classes.h>

#include "HwSettingIO.h"

class TavikDbFile {
public:
    // Settings of one product by name (byte-wise order, letter case counts).
    using ProductSettings = std::map<std::string, std::unique_ptr<HwSettingIO>>;
    // Products by product number.
    using Products = std::map<int, ProductSettings>;

    // Loads the registry product list, then the archive. A product list
    // that cannot be opened is left out (the debugger output says so). A
    // wrong password and a damaged or unreadable archive raise an Exception
    // with the reason; an archive without the member ends the program with
    // exit code 1 after the "Can't find UnZip Ini file" box. The
    // application handles its pending messages after each setting added.
    explicit TavikDbFile(const std::string& password);
    TavikDbFile(const TavikDbFile&) = delete;
    TavikDbFile& operator=(const TavikDbFile&) = delete;

    // The archive beside the running program.
    static std::string GetArchivePath();

    // Adds the settings named in the product list; gives the number of
    // names, 0 when the list cannot be opened.
    int LoadRegistry();
    void Load();
    // A missing archive is created holding an empty member.
    void LoadArchive();
    // Adds every section of the lines whose InstallDriver is not 0, then the
    // built-in products that are missing.
    void ParseIni(TStringList* lines);

    // Writes the archive; on failure it stays as it was and an Exception
    // says why.
    void Save();
    void SaveArchive();
    // One section per setting, products in ascending number; settings whose
    // name holds "UNKNOWN" in any case are left out.
    void WriteIni(TStringList* lines) const;

    // Takes the setting. A product that already holds its name keeps the old
    // one; a new product is made under the setting's InstallDriver.
    void Add(int productNumber, std::unique_ptr<HwSettingIO> setting);
    // Copies the source in, or into the product's setting of the same name.
    // A new product is made under the source's hardware id.
    void AddOrUpdate(int productNumber, const HwSettingIO* source);
    // A product left empty gets a nameless default setting.
    void Delete(int productNumber, const char* name);
    // DbHw_Selected of every setting of the product, or of all for -1.
    void SetDbHwSelected(int productNumber, int value);
    // Exact name; null when there is none.
    HwSettingIO* Find(int productNumber, const char* name) const;
    // Null for an unknown product.
    const ProductSettings* GetProductSettings(int productNumber) const;
    const Products& GetAllProducts() const;

private:
    void AddBuiltInProducts();
    // The text of WriteIni's lines, each ended by CR LF.
    std::string IniText() const;

    Products products_;
    std::string password_;
};
