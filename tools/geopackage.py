"""A small writer of OGC GeoPackage files in EPSG:4326, with Python's sqlite3.

Enough of the format for a few vector layers that GDAL and QGIS open: the
spatial reference table, the contents and geometry-column registers, feature
tables whose geometries are GeoPackage binary blobs (the "GP" header with the
envelope, then little-endian WKB), each with its R-tree index (the
gpkg_rtree_index extension, with the triggers that keep it in step when a GIS
program edits the layer), plain attribute tables, QGIS's layer_styles table
and dataset metadata in gpkg_metadata (the gpkg_metadata extension, in the
form GDAL reads and shows).

The file is byte-identical on every run for the same calls: rows go in in the
callers' order, last_change is a fixed stamp given by the caller, and the file
is vacuumed at the end so that no free pages of an earlier state remain.
"""
import os
import sqlite3
import struct
from xml.sax.saxutils import escape, quoteattr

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
        db.execute("""CREATE TABLE gpkg_extensions (
            table_name TEXT, column_name TEXT, extension_name TEXT NOT NULL, definition TEXT NOT NULL,
            scope TEXT NOT NULL, CONSTRAINT ge_tce UNIQUE (table_name, column_name, extension_name))""")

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
        self._add_rtree(table, kind)

    def _add_rtree(self, table, kind):
        """The layer's R-tree index from its rows, then the standard triggers."""
        rtree = "rtree_%s_geom" % table
        self.db.execute('CREATE VIRTUAL TABLE "%s" USING rtree(id, minx, maxx, miny, maxy)' % rtree)
        for fid, blob in self.db.execute('SELECT fid, geom FROM "%s" ORDER BY fid' % table).fetchall():
            if kind == "POINT":
                x, y = struct.unpack_from("<dd", blob, 8 + 5)
                box = (x, x, y, y)
            else:
                box = struct.unpack_from("<4d", blob, 8)
            self.db.execute('INSERT INTO "%s" VALUES (?,?,?,?,?)' % rtree, (fid,) + box)
        self.db.execute("INSERT INTO gpkg_extensions VALUES (?,?,?,?,?)",
                        (table, "geom", "gpkg_rtree_index", "http://www.geopackage.org/spec120/#extension_rtree",
                         "write-only"))
        t, r = table, rtree
        box = "ST_MinX(NEW.geom), ST_MaxX(NEW.geom), ST_MinY(NEW.geom), ST_MaxY(NEW.geom)"
        for sql in (
                f'CREATE TRIGGER "{r}_insert" AFTER INSERT ON "{t}"'
                f' WHEN (new.geom NOT NULL AND NOT ST_IsEmpty(NEW.geom)) BEGIN'
                f' INSERT OR REPLACE INTO "{r}" VALUES (NEW.fid, {box}); END',
                f'CREATE TRIGGER "{r}_update1" AFTER UPDATE OF geom ON "{t}"'
                f' WHEN OLD.fid = NEW.fid AND (NEW.geom NOTNULL AND NOT ST_IsEmpty(NEW.geom)) BEGIN'
                f' INSERT OR REPLACE INTO "{r}" VALUES (NEW.fid, {box}); END',
                f'CREATE TRIGGER "{r}_update2" AFTER UPDATE OF geom ON "{t}"'
                f' WHEN OLD.fid = NEW.fid AND (NEW.geom ISNULL OR ST_IsEmpty(NEW.geom)) BEGIN'
                f' DELETE FROM "{r}" WHERE id = OLD.fid; END',
                f'CREATE TRIGGER "{r}_update3" AFTER UPDATE ON "{t}"'
                f' WHEN OLD.fid != NEW.fid AND (NEW.geom NOTNULL AND NOT ST_IsEmpty(NEW.geom)) BEGIN'
                f' DELETE FROM "{r}" WHERE id = OLD.fid;'
                f' INSERT OR REPLACE INTO "{r}" VALUES (NEW.fid, {box}); END',
                f'CREATE TRIGGER "{r}_update4" AFTER UPDATE ON "{t}"'
                f' WHEN OLD.fid != NEW.fid AND (NEW.geom ISNULL OR ST_IsEmpty(NEW.geom)) BEGIN'
                f' DELETE FROM "{r}" WHERE id IN (OLD.fid, NEW.fid); END',
                f'CREATE TRIGGER "{r}_delete" AFTER DELETE ON "{t}" WHEN old.geom NOT NULL BEGIN'
                f' DELETE FROM "{r}" WHERE id = OLD.fid; END'):
            self.db.execute(sql)

    def add_layer_styles(self, styles):
        """QGIS's layer_styles table: styles is [(layer, QML)], each the layer's one default style."""
        self.db.execute("""CREATE TABLE "layer_styles" (
            "id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "f_table_catalog" TEXT(256),
            "f_table_schema" TEXT(256), "f_table_name" TEXT(256), "f_geometry_column" TEXT(256),
            "styleName" TEXT(30), "styleQML" TEXT, "styleSLD" TEXT, "useAsDefault" BOOLEAN, "description" TEXT,
            "owner" TEXT(30), "ui" TEXT(30),
            "update_time" DATETIME DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')))""")
        for layer, qml in styles:
            self.db.execute('INSERT INTO "layer_styles" (f_table_catalog, f_table_schema, f_table_name,'
                            ' f_geometry_column, styleName, styleQML, styleSLD, useAsDefault, description, owner,'
                            ' ui, update_time) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)',
                            ("", "", layer, "geom", layer, qml, "", 1, "The suite's colours", "", None, self.stamp))
        self.db.execute("INSERT INTO gpkg_contents (table_name, data_type, identifier, description, last_change)"
                        " VALUES (?,?,?,?,?)", ("layer_styles", "attributes", "layer_styles",
                                                "QGIS styles in the suite's colours", self.stamp))

    def add_metadata(self, items):
        """Dataset metadata, items [(key, value)], as GDAL writes and shows it."""
        self.db.execute("""CREATE TABLE gpkg_metadata (
            id INTEGER CONSTRAINT m_pk PRIMARY KEY ASC NOT NULL, md_scope TEXT NOT NULL DEFAULT 'dataset',
            md_standard_uri TEXT NOT NULL, mime_type TEXT NOT NULL DEFAULT 'text/xml',
            metadata TEXT NOT NULL DEFAULT '')""")
        self.db.execute("""CREATE TABLE gpkg_metadata_reference (
            reference_scope TEXT NOT NULL, table_name TEXT, column_name TEXT, row_id_value INTEGER,
            timestamp DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
            md_file_id INTEGER NOT NULL, md_parent_id INTEGER,
            CONSTRAINT crmr_mfi_fk FOREIGN KEY (md_file_id) REFERENCES gpkg_metadata(id),
            CONSTRAINT crmr_mpi_fk FOREIGN KEY (md_parent_id) REFERENCES gpkg_metadata(id))""")
        for table in ("gpkg_metadata", "gpkg_metadata_reference"):
            self.db.execute("INSERT INTO gpkg_extensions VALUES (?,?,?,?,?)",
                            (table, None, "gpkg_metadata", "http://www.geopackage.org/spec120/#extension_metadata",
                             "read-write"))
        xml = ("<GDALMultiDomainMetadata>\n  <Metadata>\n"
               + "".join("    <MDI key=%s>%s</MDI>\n" % (quoteattr(k), escape(v)) for k, v in items)
               + "  </Metadata>\n</GDALMultiDomainMetadata>\n")
        self.db.execute("INSERT INTO gpkg_metadata VALUES (1, 'dataset', 'http://gdal.org', 'text/xml', ?)", (xml,))
        self.db.execute("INSERT INTO gpkg_metadata_reference VALUES ('geopackage', NULL, NULL, NULL, ?, 1, NULL)",
                        (self.stamp,))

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
