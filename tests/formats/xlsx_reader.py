#!/usr/bin/python3
"""Prints what an independent reader (openpyxl) finds in a workbook, as JSON:
every non-empty cell of the first sheet with its value, type, boldness and number
format, and the column width groups."""
import json
import sys

import openpyxl


def main() -> int:
    book = openpyxl.load_workbook(sys.argv[1])
    sheet = book.worksheets[0]
    cells = []
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None:
                continue
            cells.append({"row": cell.row, "column": cell.column, "value": cell.value,
                          "type": cell.data_type, "bold": bool(cell.font.b),
                          "format": cell.number_format})
    widths = [{"min": d.min, "max": d.max, "width": d.width}
              for d in sheet.column_dimensions.values() if d.customWidth]
    json.dump({"sheets": len(book.worksheets), "rows": sheet.max_row, "columns": sheet.max_column,
               "cells": cells, "widths": widths}, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
