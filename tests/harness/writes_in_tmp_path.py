"""Run by test_temporary_folders.py alone: a test that writes in its tmp_path."""


def test_writes_in_its_folder(tmp_path):
    (tmp_path / "file").write_text("x")
    assert tmp_path.is_dir()
