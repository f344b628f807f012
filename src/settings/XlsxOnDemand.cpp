// libxlsxwriter is loaded when the first spreadsheet is exported, not when
// the program starts (base/OnDemandLibrary.h). While it cannot be loaded no
// workbook can be made and the export says why.
#include "base/OnDemandLibrary.h"

#include <xlsxwriter.h>

namespace {

// The pointer types are taken from the declarations in xlsxwriter.h, so a signature that changes
// there changes here too. decltype does not evaluate its operand, so naming the functions calls
// nothing.
struct XlsxWriter {
    decltype(&::workbook_new) workbookNew = nullptr;
    decltype(&::workbook_add_worksheet) addWorksheet = nullptr;
    decltype(&::workbook_close) workbookClose = nullptr;
    decltype(&::worksheet_write_string) writeString = nullptr;
    decltype(&::worksheet_write_number) writeNumber = nullptr;
    decltype(&::worksheet_write_datetime) writeDatetime = nullptr;
    decltype(&::workbook_add_format) addFormat = nullptr;
    decltype(&::format_set_num_format) setNumFormat = nullptr;
    decltype(&::lxw_strerror) strerror = nullptr;
    // Tested by each wrapper before it follows a pointer; the pointers start null and must not be
    // called while this is false.
    bool loaded = false;
};

// Each string must be the exact exported name of the function whose pointer stands beside it. A
// new wrapper needs a field, a bind line here and a definition below.
const XlsxWriter& xlsx()
{
    return qorv::onDemandTable<XlsxWriter>(qorv::ondemand::kXlsxWriter, [](qorv::LibraryBinder& bind, XlsxWriter& f) {
        bind("workbook_new", f.workbookNew);
        bind("workbook_add_worksheet", f.addWorksheet);
        bind("workbook_close", f.workbookClose);
        bind("worksheet_write_string", f.writeString);
        bind("worksheet_write_number", f.writeNumber);
        bind("worksheet_write_datetime", f.writeDatetime);
        bind("workbook_add_format", f.addFormat);
        bind("format_set_num_format", f.setNumFormat);
        bind("lxw_strerror", f.strerror);
    });
}

} // namespace

// No workbook can be made without the library, so the functions that take
// one are only reached with it loaded.
extern "C" {

// Has the name and signature declared in xlsxwriter.h, so exporting code calls it as if the
// library were linked. Null tells the caller that no workbook was made.
lxw_workbook* workbook_new(const char* filename)
{
    return xlsx().loaded ? xlsx().workbookNew(filename) : nullptr;
}

lxw_worksheet* workbook_add_worksheet(lxw_workbook* workbook, const char* sheetname)
{
    return xlsx().loaded ? xlsx().addWorksheet(workbook, sheetname) : nullptr;
}

// Without the library an error other than LXW_NO_ERROR is returned, so an export that checks the
// result cannot take the file for written.
lxw_error workbook_close(lxw_workbook* workbook)
{
    return xlsx().loaded ? xlsx().workbookClose(workbook) : LXW_ERROR_MEMORY_MALLOC_FAILED;
}

lxw_error worksheet_write_string(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, const char* string,
                                 lxw_format* format)
{
    return xlsx().loaded ? xlsx().writeString(worksheet, row, col, string, format) : LXW_ERROR_MEMORY_MALLOC_FAILED;
}

lxw_error worksheet_write_number(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, double number,
                                 lxw_format* format)
{
    return xlsx().loaded ? xlsx().writeNumber(worksheet, row, col, number, format) : LXW_ERROR_MEMORY_MALLOC_FAILED;
}

lxw_error worksheet_write_datetime(lxw_worksheet* worksheet, lxw_row_t row, lxw_col_t col, lxw_datetime* datetime,
                                   lxw_format* format)
{
    return xlsx().loaded ? xlsx().writeDatetime(worksheet, row, col, datetime, format) : LXW_ERROR_MEMORY_MALLOC_FAILED;
}

lxw_format* workbook_add_format(lxw_workbook* workbook)
{
    return xlsx().loaded ? xlsx().addFormat(workbook) : nullptr;
}

// Returns nothing, so without the library the call has no effect and no way to report it.
void format_set_num_format(lxw_format* format, const char* num_format)
{
    if (xlsx().loaded)
        xlsx().setNumFormat(format, num_format);
}

// Takes no workbook, so it can be called without the library; the text then names the real cause
// whatever `error_num` holds. The cast only fits the declared return type: the literal must be
// neither changed nor freed.
char* lxw_strerror(lxw_error error_num)
{
    return xlsx().loaded ? xlsx().strerror(error_num) : const_cast<char*>("libxlsxwriter could not be loaded");
}

} // extern "C"
