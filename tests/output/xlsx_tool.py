#!/usr/bin/env python3
"""Makes workbook fixtures with openpyxl and reads workbooks back as JSON, for the output tests.

  xlsx_tool.py fixture KIND PATH [ARG]   write a fixture workbook
  xlsx_tool.py dump PATH                 print sheets, cell values, styles and protection as JSON
  xlsx_tool.py entry PATH NAME           print the sha256 of a zip entry (or "missing")
"""
import hashlib
import json
import sys
import zipfile

import openpyxl
from openpyxl.styles import Font, PatternFill


def basic(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Results"
    ws["A1"] = "old A1"
    ws["C1"] = 42
    ws["C1"].font = Font(bold=True)
    ws["B2"].fill = PatternFill("solid", fgColor="FFFF00")
    ws["B2"] = "styled"
    ws["D5"] = "=1+1"
    ws["BP3"] = "beyond BN"
    other = wb.create_sheet("Other")
    other["A1"] = "keep me"
    other["B7"] = 3.5
    other["A1"].font = Font(italic=True)
    wb.save(path)


def first_not_sheet1(path):
    # The first sheet in workbook order is stored as sheet2.xml: the sheet list is reordered.
    import re
    wb = openpyxl.Workbook()
    wb.active.title = "Second"
    wb.active["A1"] = "second sheet"
    first = wb.create_sheet("First")
    first["A1"] = "first sheet"
    tmp = path + ".tmp.xlsx"
    wb.save(tmp)
    with zipfile.ZipFile(tmp) as src, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            data = src.read(info.filename)
            if info.filename == "xl/workbook.xml":
                sheets = re.findall(rb"<sheet [^>]*/>", data)
                assert len(sheets) == 2 and b'"First"' in sheets[1]
                data = data.replace(sheets[0] + sheets[1], sheets[1] + sheets[0])
            dst.writestr(info, data)
    import os
    os.remove(tmp)
    with zipfile.ZipFile(path) as z:
        assert b"first sheet" in z.read("xl/worksheets/sheet2.xml")


def protected(path, password=None):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "locked"
    ws.protection.sheet = True
    if password:
        ws.protection.password = password
    wb.save(path)


def rows(path, shape):
    """shape "N" or "N:C": N rows of C columns (66 by default)."""
    count, _, cols = shape.partition(":")
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Data")
    for r in range(int(count)):
        ws.append([f"r{r + 1}c{c + 1}" for c in range(int(cols or 66))])
    wb.save(path)


def with_vba(path):
    wb = openpyxl.Workbook()
    wb.active["A1"] = "macro book"
    tmp = path + ".tmp.xlsx"
    wb.save(tmp)
    vba = bytes(range(256)) * 64 + b"Attribute VB_Name = \"Module1\"\r\n"
    with zipfile.ZipFile(tmp) as src, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            data = src.read(info.filename)
            if info.filename == "[Content_Types].xml":
                data = data.replace(b"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                                    b"application/vnd.ms-excel.sheet.macroEnabled.main+xml")
                data = data.replace(b"</Types>", b'<Default Extension="bin" '
                                    b'ContentType="application/vnd.ms-office.vbaProject"/></Types>')
            if info.filename == "xl/_rels/workbook.xml.rels":
                data = data.replace(b"</Relationships>", b'<Relationship Id="rIdVba" '
                                    b'Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" '
                                    b'Target="vbaProject.bin"/></Relationships>')
            dst.writestr(info, data)
        dst.writestr("xl/vbaProject.bin", vba)
    import os
    os.remove(tmp)


def calc_chain(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "=2*3"
    ws["B1"] = "=A1+1"
    tmp = path + ".tmp.xlsx"
    wb.save(tmp)
    with zipfile.ZipFile(tmp) as src, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            data = src.read(info.filename)
            if info.filename == "[Content_Types].xml":
                data = data.replace(b"</Types>", b'<Override PartName="/xl/calcChain.xml" ContentType='
                                    b'"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>')
            if info.filename == "xl/_rels/workbook.xml.rels":
                data = data.replace(b"</Relationships>", b'<Relationship Id="rIdCalc" '
                                    b'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" '
                                    b'Target="calcChain.xml"/></Relationships>')
            dst.writestr(info, data)
        dst.writestr("xl/calcChain.xml", b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                     b'<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                     b'<c r="A1" i="1"/><c r="B1"/></calcChain>')
    import os
    os.remove(tmp)


def shared(path):
    # A legacy shared workbook keeps a revision log under xl/revisions/.
    wb = openpyxl.Workbook()
    wb.active["A1"] = "shared"
    tmp = path + ".tmp.xlsx"
    wb.save(tmp)
    rev_type = b"http://schemas.openxmlformats.org/officeDocument/2006/relationships/revisionHeaders"
    users_type = b"http://schemas.openxmlformats.org/officeDocument/2006/relationships/usernames"
    with zipfile.ZipFile(tmp) as src, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            data = src.read(info.filename)
            if info.filename == "[Content_Types].xml":
                data = data.replace(b"</Types>", b'<Override PartName="/xl/revisions/revisionHeaders.xml" ContentType='
                                    b'"application/vnd.openxmlformats-officedocument.spreadsheetml.revisionHeaders+xml"/>'
                                    b'<Override PartName="/xl/usernames.xml" ContentType='
                                    b'"application/vnd.openxmlformats-officedocument.spreadsheetml.userNames+xml"/></Types>')
            if info.filename == "xl/_rels/workbook.xml.rels":
                data = data.replace(b"</Relationships>", b'<Relationship Id="rIdRev" Type="' + rev_type +
                                    b'" Target="revisions/revisionHeaders.xml"/><Relationship Id="rIdUsers" Type="' +
                                    users_type + b'" Target="usernames.xml"/></Relationships>')
            dst.writestr(info, data)
        dst.writestr("xl/revisions/revisionHeaders.xml",
                     b'<headers xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" guid="{00000000-0000-0000-0000-000000000001}"/>')
        dst.writestr("xl/usernames.xml",
                     b'<users xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="0"/>')
    import os
    os.remove(tmp)


def dump_rows(path, wanted):
    """The first sheet of a large workbook: the cells of the wanted rows and the number of cells."""
    wb = openpyxl.load_workbook(path, read_only=True)
    ws = wb.worksheets[0]
    cells, count = {}, 0
    for row in ws.iter_rows():
        for c in row:
            if c.value is None:
                continue
            count += 1
            if c.row in wanted:
                cells[c.coordinate] = c.value
    out = {"sheets": wb.sheetnames, "cells": {ws.title: cells}, "count": count,
           "dimension": ws.calculate_dimension(force=True), "ordered": ordered(path)}
    print(json.dumps(out))


def dump(path):
    wb = openpyxl.load_workbook(path)
    out = {"sheets": wb.sheetnames, "cells": {}, "styles": {}, "protected": {}, "types": {}, "formulas": {}}
    for ws in wb.worksheets:
        cells, styles, types = {}, {}, {}
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None:
                    cells[c.coordinate] = c.value if isinstance(c.value, (str, int, float)) else str(c.value)
                    types[c.coordinate] = c.data_type
                if c.has_style and (c.font.bold or c.font.italic or c.fill.fgColor.rgb not in (None, "00000000")):
                    styles[c.coordinate] = [bool(c.font.bold), bool(c.font.italic), str(c.fill.fgColor.rgb)]
        out["cells"][ws.title] = cells
        out["styles"][ws.title] = styles
        out["types"][ws.title] = types
        out["protected"][ws.title] = bool(ws.protection.sheet)
    out["dimension"] = wb.worksheets[0].calculate_dimension()
    out["ordered"] = ordered(path)
    print(json.dumps(out))


def ordered(path):
    """True when rows and cells of every worksheet part are in ascending order with references."""
    import re
    import xml.etree.ElementTree as ET
    ns = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if not re.match(r"xl/worksheets/sheet\d+\.xml$", name):
                continue
            root = ET.fromstring(z.read(name))
            last_row = 0
            for row in root.iter(ns + "row"):
                r = int(row.get("r"))
                if r <= last_row:
                    return False
                last_row = r
                last_col = 0
                for c in row.findall(ns + "c"):
                    m = re.match(r"([A-Z]+)(\d+)$", c.get("r") or "")
                    if not m or int(m.group(2)) != r:
                        return False
                    col = 0
                    for ch in m.group(1):
                        col = col * 26 + ord(ch) - 64
                    if col <= last_col:
                        return False
                    last_col = col
    return True


def entry(path, name):
    with zipfile.ZipFile(path) as z:
        if name not in z.namelist():
            print("missing")
            return
        print(hashlib.sha256(z.read(name)).hexdigest())


def main():
    cmd = sys.argv[1]
    if cmd == "dump":
        dump(sys.argv[2])
    elif cmd == "dump-rows":
        dump_rows(sys.argv[2], {int(r) for r in sys.argv[3].split(",")})
    elif cmd == "entry":
        entry(sys.argv[2], sys.argv[3])
    elif cmd == "fixture":
        kind, path = sys.argv[2], sys.argv[3]
        arg = sys.argv[4] if len(sys.argv) > 4 else None
        {"basic": lambda: basic(path),
         "first_not_sheet1": lambda: first_not_sheet1(path),
         "protected": lambda: protected(path, arg),
         "rows": lambda: rows(path, arg),
         "vba": lambda: with_vba(path),
         "calcchain": lambda: calc_chain(path),
         "shared": lambda: shared(path)}[kind]()
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main()
