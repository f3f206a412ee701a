"""Report files saved by the Velbrook program through the page bridge's
`save_report_export`, into the Velbrook folder of a scratch Downloads folder."""

import base64

from desktop_app import DesktopApp

PDF = b"%PDF-1.4\n%VBK\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n"


def test_a_report_is_saved_under_its_name_then_numbered(tmp_path):
    downloads = tmp_path / "Downloads"
    program_data = tmp_path / "ProgramData"
    program_data.mkdir()
    app = DesktopApp(tmp_path, program_data, env={"VELBROOK_DOWNLOADS_DIR": str(downloads)}).start()
    try:
        app.wait_event("window_show", timeout=30, label="main")
        args = {"filename": "VBK_Protection_2026-05.pdf", "mimeType": "application/pdf",
                "base64": base64.b64encode(PDF).decode()}
        names = [app.invoke("save_report_export", args)["value"] for _ in range(3)]
        assert names == ["VBK_Protection_2026-05.pdf", "VBK_Protection_2026-05 (1).pdf", "VBK_Protection_2026-05 (2).pdf"]
        for name in names:
            assert (downloads / "Velbrook" / name).read_bytes() == PDF
        refused = app.invoke("save_report_export", {**args, "base64": base64.b64encode(b"not a pdf").decode()})
        assert (refused["ok"], refused["error"]) == (False, "report data does not match file type")
    finally:
        app.stop()
