#!/usr/bin/env python3
"""What GIS programs find in one of the suite's GeoPackages:
gpkg_gis_check.py FILE.gpkg

Every feature layer (gpkg_geometry_columns) has one default style in QGIS's
layer_styles table, whose QML opens as XML with the root <qgis>; an R-tree
index registered in gpkg_extensions, holding one entry per non-empty
geometry with its envelope; and the file has a dataset metadata row naming
SOURCE, TOLERANCE, PROGRAM and VERSION. Prints "ok LAYERS", or the faults
found and exits with 1."""
import sqlite3
import struct
import sys
import xml.etree.ElementTree as ET


def envelope(blob):
    """[minx, maxx, miny, maxy] of a GeoPackage geometry (a point has none stored)."""
    flags = blob[3]
    kind = (flags >> 1) & 7
    order = "<" if flags & 1 else ">"
    if kind:
        return list(struct.unpack_from(order + "4d", blob, 8))
    wkb_order = "<" if blob[8] == 1 else ">"
    x, y = struct.unpack_from(wkb_order + "2d", blob, 8 + 5)
    return [x, x, y, y]


def main(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    faults = []
    layers = db.execute("SELECT table_name, column_name FROM gpkg_geometry_columns ORDER BY table_name").fetchall()
    for table, column in layers:
        styles = db.execute("SELECT styleQML FROM layer_styles WHERE f_table_name = ? AND f_geometry_column = ?"
                            " AND useAsDefault", (table, column)).fetchall()
        if len(styles) != 1:
            faults.append("%s: %d default styles" % (table, len(styles)))
        for (qml,) in styles:
            try:
                if ET.fromstring(qml).tag != "qgis":
                    faults.append("%s: the style is no QGIS style" % table)
            except ET.ParseError as e:
                faults.append("%s: the style is no XML: %s" % (table, e))
        rtree = "rtree_%s_%s" % (table, column)
        registered = db.execute("SELECT count(*) FROM gpkg_extensions WHERE table_name = ? AND column_name = ?"
                                " AND extension_name = 'gpkg_rtree_index'", (table, column)).fetchone()[0]
        if registered != 1:
            faults.append("%s: no R-tree registered" % table)
            continue
        index = {row[0]: row[1:] for row in db.execute('SELECT * FROM "%s"' % rtree)}
        features = 0
        for fid, blob in db.execute('SELECT fid, "%s" FROM "%s"' % (column, table)):
            if blob is None or blob[3] & 0x10:
                continue
            features += 1
            box = index.get(fid)
            # The index holds 32-bit floats, rounded outwards.
            if box is None or not all(abs(a - b) <= 1e-5 for a, b in zip(box, envelope(blob))):
                faults.append("%s: feature %d is not in the index as its envelope %r" % (table, fid, box))
                break
        if len(index) != features:
            faults.append("%s: %d index entries for %d features" % (table, len(index), features))
    metadata = db.execute("SELECT m.metadata FROM gpkg_metadata m JOIN gpkg_metadata_reference r"
                          " ON r.md_file_id = m.id WHERE r.reference_scope = 'geopackage'"
                          " AND m.md_scope = 'dataset'").fetchall()
    if len(metadata) != 1:
        faults.append("%d metadata rows for the file" % len(metadata))
    else:
        keys = {e.get("key"): e.text for e in ET.fromstring(metadata[0][0]).iter("MDI")}
        for key in ("SOURCE", "TOLERANCE", "PROGRAM", "VERSION"):
            if not keys.get(key):
                faults.append("no %s in the metadata" % key)
    if faults:
        print("\n".join(faults))
        return 1
    print("ok %d" % len(layers))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
