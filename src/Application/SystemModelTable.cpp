// The model table of SystemInformation: identifier -> hardware type, display name, details,
// rank, notch. Rows with a trailing "*" are regional variants no device reports.
#include "Application/SystemModelTable.h"

namespace tonaric {

// Built on the first call and kept until the program ends, so references to its rows stay valid;
// workOut holds a pointer to one while it copies the fields. Lookup is by the exact identifier:
// "iPhone14,6" finds nothing here, and the caller then turns to defaultModelRow.
const std::map<std::string, ModelRow>& systemModelTable() {
    static const std::map<std::string, ModelRow> table = [] {
        std::map<std::string, ModelRow> t;
        // Identifiers listed together get equal rows. The type tells variants apart, while the
        // rank is for comparing generations, so variants often share a rank: both iPhone 5 rows
        // have rank 13 but types 14 and 15.
        auto add = [&](std::initializer_list<const char*> ids, int type, const char* name, const char* details,
                       int rank, int notch) {
            // Assignment through the subscript replaces an earlier row, so an identifier entered
            // twice silently keeps the last one.
            for (const char* id : ids) t[id] = ModelRow{type, name, details, rank, notch};
        };
        add({"iPhone1,1"}, 2, "iPhone", "", 2, 0);
        add({"iPhone1,2"}, 3, "iPhone 3G", "", 3, 0);
        // The star makes this a separate key. Without it, this row would replace the one above,
        // and every "iPhone1,2" would show "China,No WiFi".
        add({"iPhone1,2*"}, 4, "iPhone 3G", "China,No WiFi", 3, 0);
        add({"iPhone2,1"}, 5, "iPhone 3GS", "", 5, 0);
        add({"iPhone2,1*"}, 6, "iPhone 3GS", "China,No WiFi", 5, 0);
        add({"iPhone3,1"}, 8, "iPhone 4", "GSM", 7, 0);
        add({"iPhone3,2"}, 9, "iPhone 4", "GSM 2012", 7, 0);
        add({"iPhone3,3"}, 10, "iPhone 4", "CDMA", 11, 0);
        add({"iPhone4,1"}, 11, "iPhone 4S", "", 11, 0);
        add({"iPhone4,1*"}, 12, "iPhone 4S", "China", 11, 0);
        add({"iPhone5,1"}, 14, "iPhone 5", "GSM", 13, 0);
        add({"iPhone5,2"}, 15, "iPhone 5", "Global", 13, 0);
        add({"iPhone5,3"}, 17, "iPhone 5c", "GSM", 16, 0);
        add({"iPhone5,4"}, 18, "iPhone 5c", "Global", 16, 0);
        add({"iPhone6,1"}, 20, "iPhone 5s", "GSM", 19, 0);
        add({"iPhone6,2"}, 21, "iPhone 5s", "Global", 19, 0);
        // Ranks do not follow the identifier's numbers: "iPhone7,1" has rank 24 and "iPhone7,2"
        // has 22. Compare the rank column, not the identifier.
        add({"iPhone7,1"}, 24, "iPhone 6 Plus", "", 24, 0);
        add({"iPhone7,1*"}, 25, "iPhone 6 Plus", "China", 24, 0);
        add({"iPhone7,2"}, 22, "iPhone 6", "", 22, 0);
        add({"iPhone7,2*"}, 23, "iPhone 6", "China", 22, 0);
        add({"iPhone8,1"}, 26, "iPhone 6s", "", 26, 0);
        add({"iPhone8,2"}, 27, "iPhone 6s Plus", "", 27, 0);
        // Shares rank 26 with the iPhone 6s and so compares as its equal, one below the 6s Plus at
        // 27; the type, 28, still sets it apart.
        add({"iPhone8,4"}, 28, "iPhone SE", "", 26, 0);
        add({"iPhone9,1"}, 29, "iPhone 7", "", 29, 0);
        add({"iPhone9,2"}, 31, "iPhone 7 Plus", "", 31, 0);
        add({"iPhone9,3"}, 30, "iPhone 7", "GSM", 29, 0);
        add({"iPhone9,4"}, 32, "iPhone 7 Plus", "GSM", 31, 0);
        add({"iPhone10,1", "iPhone10,4"}, 33, "iPhone 8", "", 33, 0);
        add({"iPhone10,2", "iPhone10,5"}, 34, "iPhone 8 Plus", "", 34, 0);
        // The first row with the notch flag set. workOut reads only its lowest bit.
        add({"iPhone10,3", "iPhone10,6"}, 35, "iPhone X", "", 35, 1);
        // This row and the next three share type 36 and rank 36, so only the display name or the
        // identifier separates XS, XS Max and XR.
        add({"iPhone11,2"}, 36, "iPhone XS", "", 36, 1);
        add({"iPhone11,4"}, 36, "iPhone XS Max", "", 36, 1);
        add({"iPhone11,6"}, 36, "iPhone XS Max", "China", 36, 1);
        add({"iPhone11,8"}, 36, "iPhone XR", "", 36, 1);
        add({"iPhone12,1"}, 37, "iPhone 11", "", 37, 1);
        add({"iPhone12,3"}, 38, "iPhone 11 Pro", "", 37, 1);
        add({"iPhone12,5"}, 39, "iPhone 11 Pro Max", "", 37, 1);
        // Rank 37 like the iPhone 11 rows, yet without a notch, so the flag cannot be derived from
        // the rank.
        add({"iPhone12,8"}, 40, "iPhone SE 2nd Gen", "", 37, 0);
        add({"iPhone13,1"}, 42, "iPhone 12 Mini", "", 41, 1);
        add({"iPhone13,2"}, 41, "iPhone 12", "", 41, 1);
        add({"iPhone13,3"}, 43, "iPhone 12 Pro", "", 41, 1);
        add({"iPhone13,4"}, 44, "iPhone 12 Pro Max", "", 41, 1);
        // These four rows rank 48, just below the default iPhone row at 49, so an unlisted iPhone
        // compares as newer than any listed one. Adding a row with a higher rank changes that, and
        // type 49 must stay unused here because isNotchDevice takes it for an unlisted iPhone.
        add({"iPhone14,2"}, 45, "iPhone 13 Pro", "", 48, 1);
        add({"iPhone14,3"}, 46, "iPhone 13 Pro Max", "", 48, 1);
        add({"iPhone14,4"}, 47, "iPhone 13 Mini", "", 48, 1);
        add({"iPhone14,5"}, 48, "iPhone 13", "", 48, 1);
        add({"iPod1,1"}, 50, "iPod Touch", "1st Gen", 50, 0);
        add({"iPod2,1"}, 51, "iPod Touch", "2nd Gen", 51, 0);
        add({"iPod3,1"}, 52, "iPod Touch", "3rd Gen", 52, 0);
        add({"iPod4,1"}, 53, "iPod Touch", "4th Gen", 53, 0);
        add({"iPod5,1"}, 54, "iPod Touch", "5th Gen", 54, 0);
        add({"iPod7,1"}, 55, "iPod Touch", "6th Gen", 55, 0);
        add({"iPad1,1"}, 57, "iPad", "", 57, 0);
        add({"iPad1,2"}, 58, "iPad", "Cellular", 57, 0);
        add({"iPad2,1"}, 60, "iPad 2", "WiFi", 59, 0);
        add({"iPad2,2"}, 61, "iPad 2", "GSM", 59, 0);
        add({"iPad2,3"}, 62, "iPad 2", "CDMA", 59, 0);
        add({"iPad2,4"}, 63, "iPad 2", "Mid 2012", 59, 0);
        // Types are labels, not an order: the iPad Mini rows have types 79 to 81 but rank 59,
        // level with the iPad 2.
        add({"iPad2,5"}, 79, "iPad Mini", "WiFi", 59, 0);
        add({"iPad2,6"}, 80, "iPad Mini", "GSM", 59, 0);
        add({"iPad2,7"}, 81, "iPad Mini", "Global", 59, 0);
        add({"iPad3,1"}, 65, "iPad 3", "WiFi", 64, 0);
        add({"iPad3,2"}, 67, "iPad 3", "CDMA", 64, 0);
        add({"iPad3,3"}, 66, "iPad 3", "GSM", 64, 0);
        add({"iPad3,4"}, 69, "iPad 4", "WiFi", 68, 0);
        add({"iPad3,5"}, 70, "iPad 4", "GSM", 68, 0);
        add({"iPad3,6"}, 71, "iPad 4", "Global", 68, 0);
        add({"iPad4,1"}, 73, "iPad Air", "WiFi", 72, 0);
        add({"iPad4,2"}, 74, "iPad Air", "Cellular", 72, 0);
        add({"iPad4,3"}, 75, "iPad Air", "China", 72, 0);
        add({"iPad4,4"}, 83, "iPad Mini Retina", "WiFi", 72, 0);
        add({"iPad4,5"}, 84, "iPad Mini Retina", "Cellular", 72, 0);
        add({"iPad4,6"}, 85, "iPad Mini Retina", "China", 72, 0);
        // Rank 76 puts this level with the iPad Air 2 below, in spite of the higher type number.
        add({"iPad5,1"}, 86, "iPad Mini 4", "WiFi", 76, 0);
        add({"iPad5,2"}, 87, "iPad mini 4", "Cellular", 76, 0);
        add({"iPad5,3"}, 76, "iPad Air 2", "WiFi", 76, 0);
        add({"iPad5,4"}, 77, "iPad Air 2", "LTE", 76, 0);
        add({"iPad6,7"}, 88, "iPad Pro", "", 88, 0);
        add({"iPad6,8"}, 89, "iPad Pro", "Cellular", 88, 0);
        add({"iPad6,11"}, 90, "iPad 5", "WiFi", 90, 0);
        add({"iPad6,12"}, 91, "iPad 5", "Cellular", 90, 0);
        add({"iPad7,1", "iPad7,3"}, 92, "iPad Pro (2nd gen)", "WiFi", 92, 0);
        add({"iPad7,2", "iPad7,4"}, 93, "iPad Pro (2nd gen)", "Cellular", 92, 0);
        add({"iPad7,5", "iPad7,6"}, 96, "iPad (6th gen)", "", 96, 0);
        add({"iPad8,1", "iPad8,2", "iPad8,5", "iPad8,6"}, 94, "iPad Pro (3rd gen)", "", 94, 0);
        add({"iPad8,3", "iPad8,4", "iPad8,7", "iPad8,8"}, 95, "iPad Pro (3rd gen)", "", 94, 0);
        add({"iPad8,9"}, 100, "iPad Pro (2nd Gen)", "WiFi", 100, 0);
        add({"iPad8,10"}, 100, "iPad Pro (2nd Gen)", "Cellular", 100, 0);
        add({"iPad8,11"}, 101, "iPad Pro (4th Gen)", "WiFi", 101, 0);
        add({"iPad8,12"}, 101, "iPad Pro (4th Gen)", "Cellular", 101, 0);
        add({"iPad11,1"}, 98, "iPad mini (5th gen)", "WiFi", 98, 0);
        add({"iPad11,2"}, 97, "iPad mini (5th gen)", "", 97, 0);
        add({"iPad11,3"}, 98, "iPad Air (3rd gen)", "WiFi", 98, 0);
        add({"iPad11,4"}, 98, "iPad Air (3rd gen)", "", 98, 0);
        add({"iPad13,1"}, 99, "iPad Air (4th gen)", "WiFi", 99, 0);
        add({"iPad13,2"}, 99, "iPad Air (4th gen)", "", 99, 0);
        // The details hold the screen size here, so the full name becomes iPad Pro (5th Gen)
        // (11").
        add({"iPad13,4", "iPad13,5", "iPad13,6", "iPad13,7"}, 102, "iPad Pro (5th Gen)", "11\"", 102, 0);
        add({"iPad13,8", "iPad13,9", "iPad13,10", "iPad13,11"}, 102, "iPad Pro (5th Gen)", "12.9\"", 102, 0);
        add({"MacBookAir10,1"}, 107, "MacBook Air (Late 2020)", "", 107, 0);
        // The MacBook Pro rows share type and rank 104; the screen size appears only in the name.
        add({"MacBookPro17,1"}, 104, "MacBook Pro (13\", M1, 2020)", "", 104, 0);
        add({"MacBookPro18,1", "MacBookPro18,2"}, 104, "MacBook Pro (16\", M1, 2021)", "", 104, 0);
        add({"MacBookPro18,3", "MacBookPro18,4"}, 104, "MacBook Pro (14\", M1, 2021)", "", 104, 0);
        add({"Macmini9,1"}, 106, "Mac mini (M1, 2020)", "", 106, 0);
        add({"iMac21,1", "iMac21,2"}, 105, "iMac (24-inch, M1, 2021)", "", 105, 0);
        // Reached when no listed model is simulated. Type 1 makes isNotchDevice judge by screen
        // height, and on a plain computer workOut keeps this type and rank while replacing the
        // names.
        add({"i386", "x86_64"}, 1, "iOS Simulator", "", 1, 0);
        return t;
    }();
    return table;
}

// Also the source of productTypeName for listed models: "iPhone12,1" is displayed as "iPhone 11",
// but its product type name is "iPhone" from here.
const ModelRow& defaultModelRow(std::uint32_t productType) {
    // Indexed by the values of SystemProductType, from 0 for unknown to 5 for Mac, so the rows
    // must keep the order of that enum.
    static const ModelRow rows[] = {
        {0, "Unknown", "", 0, 0},      {1, "iOS Simulator", "", 1, 0}, {49, "iPhone", "", 49, 0},
        {3, "iPad", "", 3, 0},         {56, "iPod Touch", "", 56, 0},  {103, "Mac", "", 103, 0},
    };
    // The bound equals the number of rows. A new product type needs a row and a higher bound;
    // until then, 6 would yield the "Unknown" row.
    return rows[productType < 6 ? productType : 0];
}

}  // namespace tonaric
