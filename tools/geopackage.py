"""A small writer of OGC GeoPackage files in EPSG:4326, with Python's sqlite3.

Enough of the format for a few vector layers that GDAL and QGIS open: the
spatial reference table, the contents and geometry-column registers, feature
tables whose geometries are GeoPackage binary blobs (the "GP" header with the
envelope, then little-endian WKB), and plain attribute tables.  No spatial
index: the layers are small enough to scan.

The file is byte-identical on every run for the same calls: rows go in in the
callers' order, last_change is a fixed stamp given by the caller, and the file
is vacuumed at the end so that no free pages of an earlier state remain.
"""
import os
import sqlite3
import struct

WGS84_WKT = (
    'GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,'
    'AUTHORITY["EPSG","7030"]],AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,'
    'AUTHORITY["EPSG","8901"]],UNIT["degree",0.0174532925199433,'
    'AUTHORITY["EPSG","9122"]],AXIS["Latitude",NORTH],AXIS["Longitude",EAST],'
    'AUTHORITY["EPSG","4326"]]')

_WKB_TYPES = {"POINT": 1, "LINESTRING": 2, "POLYGON": 3}


def _wkb_points(points):
    return struct.pack("<I", len(points)) + b"".join(struct.pack("<dd", x, y) for x, y in points)


def geometry_blob(kind, geom):
    """GeoPackage binary of a POINT (x, y), LINESTRING [(x, y)...] or POLYGON [ring, ...]."""
    if kind == "POINT":
        wkb = struct.pack("<BIdd", 1, 1, geom[0], geom[1])
        # A point is its own envelope: GDAL writes none either.
        return b"GP" + struct.pack("<BBi", 0, 0x01, 4326) + wkb
    if kind == "LINESTRING":
        body = _wkb_points(geom)
        all_points = geom
    elif kind == "POLYGON":
        body = struct.pack("<I", len(geom)) + b"".join(_wkb_points(ring) for ring in geom)
        all_points = geom[0]
    else:
        raise ValueError(kind)
    xs = [p[0] for p in all_points]
    ys = [p[1] for p in all_points]
    # Flags: little-endian, envelope [minx, maxx, miny, maxy].
    header = b"GP" + struct.pack("<BBi4d", 0, 0x03, 4326, min(xs), max(xs), min(ys), max(ys))
    return header + struct.pack("<BI", 1, _WKB_TYPES[kind]) + body


class GeoPackage:
    def __init__(self, path, stamp):
        """stamp: the fixed last_change of every table, as YYYY-MM-DDTHH:MM:SS.SSSZ."""
        self.path = path
        self.stamp = stamp
        self.tmp = path + ".new"
        if os.path.exists(self.tmp):
            os.remove(self.tmp)
        self.db = sqlite3.connect(self.tmp)
        db = self.db
        db.execute("PRAGMA application_id = 1196444487")   # "GPKG"
        db.execute("PRAGMA user_version = 10200")
        db.execute("""CREATE TABLE gpkg_spatial_ref_sys (
            srs_name TEXT NOT NULL, srs_id INTEGER PRIMARY KEY, organization TEXT NOT NULL,
            organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, description TEXT)""")
        db.executemany("INSERT INTO gpkg_spatial_ref_sys VALUES (?,?,?,?,?,?)", [
            ("Undefined cartesian SRS", -1, "NONE", -1, "undefined", "undefined cartesian coordinate reference system"),
            ("Undefined geographic SRS", 0, "NONE", 0, "undefined", "undefined geographic coordinate reference system"),
            ("WGS 84 geodetic", 4326, "EPSG", 4326, WGS84_WKT, "longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid"),
        ])
        db.execute("""CREATE TABLE gpkg_contents (
            table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, identifier TEXT UNIQUE,
            description TEXT DEFAULT '', last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
            min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER,
            CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id))""")
        db.execute("""CREATE TABLE gpkg_geometry_columns (
            table_name TEXT NOT NULL, column_name TEXT NOT NULL, geometry_type_name TEXT NOT NULL,
            srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL,
            CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name),
            CONSTRAINT uk_gc_table_name UNIQUE (table_name),
            CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),
            CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id))""")

    def add_features(self, table, kind, columns, rows, description):
        """rows: (geometry, value, ...) with values for columns [(name, SQL type), ...]."""
        cols = "".join(", %s %s" % c for c in columns)
        self.db.execute('CREATE TABLE "%s" (fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, geom %s%s)'
                        % (table, kind, cols))
        marks = ",".join("?" * (len(columns) + 1))
        names = ",".join(["geom"] + [c[0] for c in columns])
        xs, ys = [], []
        for geom, *values in rows:
            self.db.execute('INSERT INTO "%s" (%s) VALUES (%s)' % (table, names, marks),
                            [geometry_blob(kind, geom)] + values)
            pts = [geom] if kind == "POINT" else geom if kind == "LINESTRING" else geom[0]
            xs += [p[0] for p in pts]
            ys += [p[1] for p in pts]
        self.db.execute("INSERT INTO gpkg_contents VALUES (?,?,?,?,?,?,?,?,?,?)",
                        (table, "features", table, description, self.stamp,
                         min(xs), min(ys), max(xs), max(ys), 4326))
        self.db.execute("INSERT INTO gpkg_geometry_columns VALUES (?,?,?,?,?,?)",
                        (table, "geom", kind, 4326, 0, 0))

    def add_attributes(self, table, columns, rows, description):
        cols = ", ".join("%s %s" % c for c in columns)
        self.db.execute('CREATE TABLE "%s" (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, %s)' % (table, cols))
        marks = ",".join("?" * len(columns))
        names = ",".join(c[0] for c in columns)
        self.db.executemany('INSERT INTO "%s" (%s) VALUES (%s)' % (table, names, marks), rows)
        self.db.execute("INSERT INTO gpkg_contents (table_name, data_type, identifier, description, last_change)"
                        " VALUES (?,?,?,?,?)", (table, "attributes", table, description, self.stamp))

    def close(self):
        self.db.commit()
        self.db.execute("VACUUM")
        self.db.close()
        os.replace(self.tmp, self.path)
