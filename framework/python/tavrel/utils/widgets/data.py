"""Widgets showing data sets and data stacks.

A stand-in without a display: each layout records what it was asked to show, so that callers
(the data module's ``show`` methods) can be checked end to end.
"""


class DataConfig:
    """Display options of one data set, kept as keyword attributes."""

    def __init__(self, **options):
        self.options = dict(options)

    def __repr__(self):
        return f"{type(self).__name__}({', '.join(f'{k}={v!r}' for k, v in self.options.items())})"


class DataLayout:
    """Shows one data set; ``config`` is None or a DataConfig."""

    def __init__(self, data, config=None, **options):
        self.data = data
        self.config = config
        self.options = dict(options)


class DataStackLayout:
    """Shows a data stack; ``data_configs`` is None or one DataConfig per data set, ``config``
    None or a LayoutConfig."""

    def __init__(self, datastack, data_configs=None, config=None, **options):
        self.datastack = datastack
        self.data_configs = data_configs
        self.config = config
        self.options = dict(options)
